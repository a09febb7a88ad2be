/*
 * Creates a folder path level by level, then strips group and other rights from the target and the
 * tree below it. The two passes are separate because creation leaves existing folders as they are;
 * only the second tightens them, and it never touches the target's parents. Filesystem failures
 * come back as Error values built from error codes or errno.
 */
#include "shell/private_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tessaly::shell {

namespace {

namespace fs = std::filesystem;

constexpr auto shared_rights = fs::perms::group_all | fs::perms::others_all;

// A file or folder that another user could read or enter loses those rights.
Result<void> withdraw_shared_rights(const fs::path& path, fs::file_status status)
{
    // 0644 shares the bits 0044 and ends as 0600; 0700 shares none and needs no change.
    if ((status.permissions() & shared_rights) == fs::perms::none)
        return {};
    std::error_code error;
    fs::permissions(path, shared_rights, fs::perm_options::remove | fs::perm_options::nofollow, error);
    if (error)
        return Error("cannot make " + path.string() + " private: " + error.message());
    return {};
}

}

Result<void> create_private_folders(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/')
        return Error("cannot make a relative folder private: " + folder);
    std::string path;
    // For "/a//b/" the prefixes are "/a", "/a/", "/a//b" and "/a//b/"; those ending in a slash add
    // no level and are skipped.
    for (std::size_t start = 1; start <= folder.size();) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        path = folder.substr(0, end);
        start = end + 1;
        if (path.empty() || path.back() == '/')
            continue;
        // EEXIST also comes back for a plain file; when one stands at the target, close_folder
        // reports it.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return Error("cannot create " + path + ": " + std::strerror(errno));
    }
    return {};
}

Result<void> close_folder(const std::string& folder)
{
    std::error_code error;
    auto status = fs::symlink_status(folder, error);
    if (error)
        return Error("cannot read " + folder + ": " + error.message());
    if (!fs::is_directory(status))
        return Error(folder + " is not a folder");
    // The folder first: once it is closed, what lies below is out of reach
    // even while the walk is still on its way.
    if (auto closed = withdraw_shared_rights(folder, status); !closed)
        return closed;
    Result<void> outcome;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entry_error;
        auto entry_status = it->symlink_status(entry_error);
        if (entry_error || fs::is_symlink(entry_status))
            continue;
        // An entry that fails does not stop the walk; the first error is kept and returned at the
        // end.
        if (auto closed = withdraw_shared_rights(it->path(), entry_status); !closed && outcome)
            outcome = closed;
    }
    if (error && outcome)
        outcome = Error("cannot look through " + folder + ": " + error.message());
    return outcome;
}

Result<void> make_private_folder(const std::string& folder)
{
    TRY_VOID(create_private_folders(folder));
    return close_folder(folder);
}

}
