#pragma once

// Where the web views keep what sites store. WebKit already puts local
// storage, IndexedDB and its cache under the program's name in the XDG data
// and cache folders; cookies stay in memory unless they get a file of their
// own. This prepares that file's folder and decides whether the file can be
// used, so that a damaged or blocked store costs the user a sign-in at worst,
// never the start of the program.

#include <optional>
#include <string>
#include <vector>

namespace tessaly::shell {

struct WebsiteData {
    // The program's own data folder; nothing when it could not be found.
    std::optional<std::string> data_folder;
    // The SQLite file for cookies; nothing when cookies can only live in
    // memory for this run.
    std::optional<std::string> cookie_file;
    // One line each, for standard error, on what could not be kept.
    std::vector<std::string> warnings;
};

// The name of the cookie store inside the data folder, and of the copy a
// damaged store is moved to.
inline constexpr const char* cookie_file_name = "cookies.sqlite";
inline constexpr const char* damaged_cookie_file_name = "cookies.sqlite.damaged";

// Creates the data folder, and the folders above it that are missing, with
// mode 0700; checks the cookie store. A file that is not an SQLite database
// is moved aside, never deleted. Anything else in the way (a folder where the
// store should be, a folder or file the user may not write) leaves cookies
// in memory and says so.
WebsiteData prepare_website_data(const std::optional<std::string>& data_folder);

}
