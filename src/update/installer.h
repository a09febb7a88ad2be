#pragma once

// Unpacking a verified release archive (gzip-compressed tar holding one
// top-level folder) and putting its content in place of the installed bundle.

#include "shell/result.h"
#include "update/updater.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::update {

struct ExtractLimits {
    std::uint64_t max_entries = 0;
    std::uint64_t max_bytes = 0;
};

// Writes the archive's entries below `destination` with the first component
// of each path dropped, keeping permission bits (set-id bits removed) and
// modification times. Refuses absolute paths, ".." components, links that
// would lead a later entry outside `destination`, device files, and archives
// beyond the limits.
shell::Result<void> extract_archive(const Bytes& archive, const std::string& destination, const ExtractLimits&);

struct InstallOptions {
    std::string bundle_path;
    // Where the two temporary directories go; empty means the system's.
    std::string temp_directory;
    ExtractLimits limits;
    // The running executable's path inside the bundle ("tessaly"); the new
    // bundle must hold an executable file there, or it could not be started.
    std::string executable;
    // Runs a command with administrator rights and waits; returns whether it succeeded.
    std::function<bool(const std::vector<std::string>& argv)> run_privileged;
};

// Replaces the bundle with the archive's content once it holds the
// executable. On failure the bundle is
// the one that was there before; the temporary directories are removed in
// every case.
shell::Result<void> install_archive(const Bytes& archive, const InstallOptions&);

// Quotes text for the POSIX shell so that every character is taken literally.
std::string shell_quote(std::string_view);

// The command that replaces the bundle with administrator rights, for when
// the current user may not move it: a shell removes the bundle and moves the
// extraction directory in its place.
std::vector<std::string> privileged_replace_command(const std::string& bundle_path, const std::string& extracted);

// Runs a command under pkexec and waits for it.
bool run_with_pkexec(const std::vector<std::string>& argv);

}
