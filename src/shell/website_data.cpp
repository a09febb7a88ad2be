#include "shell/website_data.h"

#include "shell/paths.h"
#include "shell/private_folder.h"
#include "shell/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace tessaly::shell {

namespace website_data_detail {

constexpr std::string_view sqlite_header { "SQLite format 3\0", 16 };

std::string describe_errno(int error)
{
    return std::strerror(error);
}

// Creates the folder and what is missing above it; a folder the cookie store
// can live in, reached through a link or not.
bool make_store_folder(const std::string& folder, std::string& failure)
{
    if (auto created = create_private_folders(folder); !created) {
        failure = created.error().message();
        return false;
    }
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0) {
        failure = "cannot read " + folder + ": " + describe_errno(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        failure = folder + " is not a folder";
        return false;
    }
    return true;
}

enum class StoreState { Absent, Usable, NotADatabase, Unusable };

StoreState inspect_store(const std::string& file, std::string& failure)
{
    struct stat info { };
    if (::lstat(file.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return StoreState::Absent;
        failure = "cannot read " + file + ": " + describe_errno(errno);
        return StoreState::Unusable;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = file + " is not a file";
        return StoreState::Unusable;
    }
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        failure = "cannot open " + file + ": " + describe_errno(errno);
        return StoreState::Unusable;
    }
    std::array<char, sqlite_header.size()> head {};
    ssize_t got = ::read(fd.get(), head.data(), head.size());
    // SQLite itself makes an empty file into a database.
    if (got == 0)
        return StoreState::Usable;
    if (got != static_cast<ssize_t>(head.size()) || std::string_view(head.data(), head.size()) != sqlite_header)
        return StoreState::NotADatabase;
    return StoreState::Usable;
}

}

WebsiteData prepare_website_data(const std::optional<std::string>& data_folder)
{
    using namespace website_data_detail;
    WebsiteData data;
    auto in_memory = [&](const std::string& why) {
        data.warnings.push_back("Tessaly: cookies are kept for this run only: " + why);
        return data;
    };
    if (!data_folder || !paths::is_absolute(*data_folder))
        return in_memory("the program's data folder is unknown");
    data.data_folder = paths::normalize(*data_folder);
    if (data.data_folder->size() > 1 && data.data_folder->back() == '/')
        data.data_folder->pop_back();
    const std::string& folder = *data.data_folder;

    std::string failure;
    if (!make_store_folder(folder, failure))
        return in_memory(failure);
    // A folder that exists with a looser mode, from an older version or
    // made by hand, is closed as well: the cookies inside are a sign-in.
    if (auto closed = close_folder(folder); !closed)
        data.warnings.push_back("Tessaly: " + closed.error().message());
    // A new store must be creatable, and SQLite keeps its journal beside it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return in_memory("cannot write to " + folder + ": " + describe_errno(errno));

    std::string file = paths::join({ folder, cookie_file_name });
    switch (inspect_store(file, failure)) {
    case StoreState::Absent:
        // Made here so that it is private from its first byte on; SQLite
        // takes an empty file for a new database.
        if (UniqueFd created(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            !created && errno != EEXIST)
            return in_memory("cannot create " + file + ": " + describe_errno(errno));
        break;
    case StoreState::Usable:
        break;
    case StoreState::Unusable:
        return in_memory(failure);
    case StoreState::NotADatabase: {
        std::string aside = paths::join({ folder, damaged_cookie_file_name });
        if (::rename(file.c_str(), aside.c_str()) != 0)
            return in_memory(file + " is not a cookie database and cannot be moved aside: " + describe_errno(errno));
        data.warnings.push_back(
            "Tessaly: " + file + " was not a cookie database; it was moved to " + aside + " and a new one started");
        break;
    }
    }
    data.cookie_file = file;
    return data;
}

}
