/*
 * Opens libarchive at run time and fills one table of its functions, which callers reach through a
 * pointer. The first call does the loading; later calls return the same stored result.
 */
#include "update/archive_library.h"

#include "update/system_library.h"

namespace tessaly::update {

namespace {

shell::Result<const ArchiveLibrary*> load_archive()
{
    TRY(auto library, SystemLibrary::open(TESSALY_LIBARCHIVE_SONAME));
    // Static because the returned pointer refers to it after this function ends.
    static ArchiveLibrary calls;
    auto& found = library;
    found.find(calls.read_new, "archive_read_new");
    found.find(calls.read_free, "archive_read_free");
    found.find(calls.read_support_filter_gzip, "archive_read_support_filter_gzip");
    found.find(calls.read_support_format_tar, "archive_read_support_format_tar");
    found.find(calls.read_open, "archive_read_open");
    found.find(calls.read_next_header, "archive_read_next_header");
    found.find(calls.read_data_block, "archive_read_data_block");
    found.find(calls.write_disk_new, "archive_write_disk_new");
    found.find(calls.write_disk_set_options, "archive_write_disk_set_options");
    found.find(calls.write_free, "archive_write_free");
    found.find(calls.write_header, "archive_write_header");
    found.find(calls.write_data_block, "archive_write_data_block");
    found.find(calls.write_finish_entry, "archive_write_finish_entry");
    found.find(calls.write_close, "archive_write_close");
    found.find(calls.error_string, "archive_error_string");
    found.find(calls.entry_pathname, "archive_entry_pathname");
    found.find(calls.entry_set_pathname, "archive_entry_set_pathname");
    found.find(calls.entry_hardlink, "archive_entry_hardlink");
    found.find(calls.entry_set_hardlink, "archive_entry_set_hardlink");
    found.find(calls.entry_filetype, "archive_entry_filetype");
    found.find(calls.entry_perm, "archive_entry_perm");
    found.find(calls.entry_set_perm, "archive_entry_set_perm");
    // Checked once after the whole list, so the table is handed out only if this passes; a pointer
    // added to the table needs its own find above.
    TRY_VOID(found.found_all());
    return &calls;
}

}

const shell::Result<const ArchiveLibrary*>& archive_library()
{
    // Concurrent first callers wait for one load, and a failure is kept as well: it is not tried
    // again while the program runs.
    static const auto library = load_archive();
    return library;
}

}
