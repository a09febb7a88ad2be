#pragma once

// File paths for pages: POSIX path arithmetic on strings, and the user's
// well-known folders as the XDG base-directory and user-directory rules name
// them. Nothing here touches the file system except DirectorySources, which
// gathers what the folder rules read.

#include "shell/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::shell::paths {

bool is_absolute(std::string_view path);

// Removes "." segments and repeated slashes, and resolves ".." against the
// segment before it. A ".." that climbs above the start stays in a relative
// path and is dropped from an absolute one. A trailing slash is kept; an
// empty result is ".".
std::string normalize(std::string_view path);

// The non-empty parts joined with "/", normalised; "." when all are empty.
std::string join(const std::vector<std::string>& parts);

// Works from the last part back to the nearest absolute one, starting from
// `working_directory` when there is none, and returns the normalised absolute
// path without a trailing slash.
std::string resolve(const std::vector<std::string>& parts, std::string_view working_directory);

// The path without its last segment and the slashes around it: "/a/b/" gives
// "/a", "/a" and "/" give "/", "a" and "" give ".".
std::string dirname(std::string_view path);

// The last segment, trailing slashes ignored. A given extension is cut off
// when the segment ends with it and is more than it.
std::string basename(std::string_view path, std::string_view extension = {});

// The last segment's extension, from its last "." on; empty when it has none.
// A leading dot starts a hidden name, not an extension, and ".." has none.
std::string extname(std::string_view path);

// The well-known folders a page can ask for, by number or by name. The
// numbers are part of the page interface and never change.
enum class BaseDirectory : std::uint8_t {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
    Temp,
};

// By the snake_case name ("app_config") or the number.
std::optional<BaseDirectory> base_directory_from_name(std::string_view);
std::optional<BaseDirectory> base_directory_from_number(std::int64_t);

// What the folder rules read. Tests give their own; from_process() reads the
// process environment, the password database and the file system.
struct DirectorySources {
    std::function<std::optional<std::string>(const std::string& variable)> environment;
    std::function<std::optional<std::string>(const std::string& path)> read_file;
    // The home folder from the password database, for when HOME is not set.
    std::optional<std::string> account_home;
    // The path of the running executable.
    std::optional<std::string> executable;
    // The application identifier that names the application's own folders.
    std::string identifier;

    static DirectorySources from_process(std::string identifier);
};

// The folder's absolute path, or why there is none.
Result<std::string> resolve_directory(BaseDirectory, const DirectorySources&);

// The folders that a user-dirs.dirs file assigns, by the variable's key
// ("MUSIC" for XDG_MUSIC_DIR), with "$HOME" expanded. Lines that are not of
// the form XDG_<KEY>_DIR="<$HOME/path or /absolute/path>" are ignored.
std::vector<std::pair<std::string, std::string>> parse_user_dirs(std::string_view text, std::string_view home);

}
