/*
 * Loads the window records and replaces their file. Reading gathers all bytes before decoding, and
 * a failure to open, read or decode gives the same empty map, so a caller cannot tell a missing
 * file from a broken one. Writing fills, syncs and closes the temporary file before the rename;
 * renaming earlier could give the real name to content that is not on disk yet.
 */
#include "state/state_file.h"

#include "shell/paths.h"
#include "shell/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tessaly::state {

namespace {

shell::Error system_error(const std::string& what, const std::string& path, int error)
{
    return shell::Error(what + " " + path + ": " + std::strerror(error));
}

shell::Result<void> write_all(int fd, std::string_view text, const std::string& path)
{
    // One write may take only part of the text: if 8192 of 10000 bytes go out, the remaining 1808
    // are sent on the next pass.
    while (!text.empty()) {
        auto written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            // A signal interrupted the call before it wrote anything, so the same bytes are tried
            // again.
            if (errno == EINTR)
                continue;
            return system_error("failed to write", path, errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

shell::Result<void> write_and_sync(const std::string& path, std::string_view text)
{
    // O_TRUNC drops whatever an earlier temporary file held, and O_NOFOLLOW makes the open fail if
    // the name is a symbolic link.
    shell::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (file.get() < 0)
        return system_error("failed to create", path, errno);
    if (auto written = write_all(file.get(), text, path); !written)
        return written;
    if (::fsync(file.get()) != 0)
        return system_error("failed to write", path, errno);
    // Closed by hand because a late write error can surface here, and it has to stop the rename.
    if (file.close() != 0)
        return system_error("failed to write", path, errno);
    return {};
}

}

WindowRecords read_state_file(const std::string& path)
{
    shell::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return {};
    std::string text;
    std::array<char, 8192> buffer {};
    while (true) {
        auto count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        // Text gathered so far is dropped rather than decoded as if it were whole.
        if (count < 0)
            return {};
        if (count == 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return decode_window_records(text).value_or(WindowRecords {});
}

shell::Result<void> write_state_file(const std::string& path, std::string_view text)
{
    auto directory = shell::paths::dirname(path);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error)
        return shell::Error("failed to create directory " + directory + ": " + error.message());

    // One fixed name: there is only ever one writer (saves hold the store's
    // lock and a second instance never runs), and a temporary file left by a
    // killed process is simply overwritten by the next save.
    auto temporary = path + ".tmp";
    if (auto written = write_and_sync(temporary, text); !written) {
        ::unlink(temporary.c_str());
        return written;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // The message is built before the unlink, which may overwrite errno.
        auto failure = system_error("failed to replace", path, errno);
        ::unlink(temporary.c_str());
        return failure;
    }
    // The new name must reach the disk too, or a crash may bring back the old file.
    shell::UniqueFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return {};
}

}
