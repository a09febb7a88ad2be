/*
 * Declares a table of libarchive function pointers and the accessor that returns it once loaded.
 * The read functions walk an archive, the write functions put its contents on disk, and the entry
 * functions inspect or change the header that passes between the two.
 */
#pragma once

// libarchive, opened when the updater unpacks its first archive.

#include "shell/result.h"

#include <archive.h>
#include <archive_entry.h>

namespace tessaly::update {

// Taking each type from libarchive's own header has calls checked by the compiler without linking
// to the library, as decltype does not evaluate its operand.
struct ArchiveLibrary {
    decltype(&archive_read_new) read_new = nullptr;
    decltype(&archive_read_free) read_free = nullptr;
    decltype(&archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
    decltype(&archive_read_support_format_tar) read_support_format_tar = nullptr;
    decltype(&archive_read_open) read_open = nullptr;
    decltype(&archive_read_next_header) read_next_header = nullptr;
    decltype(&archive_read_data_block) read_data_block = nullptr;
    decltype(&archive_write_disk_new) write_disk_new = nullptr;
    decltype(&archive_write_disk_set_options) write_disk_set_options = nullptr;
    decltype(&archive_write_free) write_free = nullptr;
    decltype(&archive_write_header) write_header = nullptr;
    decltype(&archive_write_data_block) write_data_block = nullptr;
    decltype(&archive_write_finish_entry) write_finish_entry = nullptr;
    decltype(&archive_write_close) write_close = nullptr;
    // The text belongs to the archive handle, so it has to be read or copied before that handle is
    // freed.
    decltype(&archive_error_string) error_string = nullptr;
    decltype(&archive_entry_pathname) entry_pathname = nullptr;
    decltype(&archive_entry_set_pathname) entry_set_pathname = nullptr;
    // Returns null for an entry that is not a hard link.
    decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
    decltype(&archive_entry_set_hardlink) entry_set_hardlink = nullptr;
    decltype(&archive_entry_filetype) entry_filetype = nullptr;
    decltype(&archive_entry_perm) entry_perm = nullptr;
    decltype(&archive_entry_set_perm) entry_set_perm = nullptr;
};

// Loaded once; safe from any thread.
const shell::Result<const ArchiveLibrary*>& archive_library();

}
