/*
 * Does path arithmetic on strings and finds the well-known folders of a Linux user. The string
 * functions never touch the disk, so symbolic links are not followed and ".." simply removes the
 * segment before it. Folder lookup goes through FolderRules, which takes all it knows of the
 * outside from a DirectorySources: environment, file reader, account home, executable and
 * identifier. from_process fills one from the running process. Folder paths taken from variables,
 * files or the account pass through resolve, which makes them absolute and normalized.
 */
#include "shell/paths.h"

#include "shell/process.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tessaly::shell::paths {

namespace {

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and repeated slashes vanish. The views
// point into the given path and must not outlive its text.
std::vector<std::string_view> segments(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The segments with "." removed and ".." applied; a ".." that climbs above
// the start is kept only when the path may go there (a relative one).
std::string normalize_segments(std::string_view path, bool allow_above_start)
{
    std::vector<std::string_view> kept;
    for (auto segment : segments(path)) {
        if (segment == ".")
            continue;
        if (segment == "..") {
            // A ".." that was kept cannot be cancelled by the next one: "../.." stays as it is,
            // while "a/../../b" becomes "../b", or "b" when climbing is not allowed.
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (allow_above_start)
                kept.push_back(segment);
            continue;
        }
        kept.push_back(segment);
    }
    std::string joined;
    for (auto segment : kept) {
        if (!joined.empty())
            joined += '/';
        joined += segment;
    }
    return joined;
}

// The size check keeps one character, so "/" and "///" both end as "/" instead of as an empty
// path.
std::string_view without_trailing_slashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// "/a/b/" gives "b"; the root and an empty path have no last segment and give an empty view.
std::string_view last_segment(std::string_view path)
{
    path = without_trailing_slashes(path);
    if (path == "/")
        return {};
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}

bool is_absolute(std::string_view path)
{
    return !path.empty() && path.front() == '/';
}

// Keeps a trailing slash: "a//b/../c/" becomes "a/c/". A relative path that cancels out, such as
// "a/..", becomes ".", and an absolute one such as "/.." becomes "/".
std::string normalize(std::string_view path)
{
    if (path.empty())
        return ".";
    bool absolute = is_absolute(path);
    bool trailing_slash = path.back() == '/';
    auto result = normalize_segments(path, !absolute);
    if (result.empty() && !absolute)
        result = ".";
    // For the root the result is still empty here; adding a slash would turn "/" into "//".
    if (trailing_slash && !result.empty())
        result += '/';
    return absolute ? "/" + result : result;
}

// A later absolute part does not start the path over, unlike in resolve: "a" and "/b" give "a/b".
// With no parts, or only empty ones, normalize turns the empty string into ".".
std::string join(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty())
            continue;
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    return normalize(joined);
}

// Walks from the last part back to the nearest absolute one and ignores all before it. For "/a",
// "/b", "../c" it builds "/b/../c/" and returns "/c". The result has no trailing slash, except for
// the root itself.
std::string resolve(const std::vector<std::string>& parts, std::string_view working_directory)
{
    std::string combined;
    bool absolute = false;
    for (auto part = parts.rbegin(); part != parts.rend() && !absolute; ++part) {
        if (part->empty())
            continue;
        combined = *part + "/" + combined;
        absolute = is_absolute(*part);
    }
    // The working folder counts only when no part was absolute. Callers in this file whose first
    // part is already absolute pass "/" here.
    if (!absolute)
        combined = std::string(working_directory) + "/" + combined;
    return "/" + normalize_segments(combined, false);
}

// "a" gives ".", while "/a" and "/" both give "/".
std::string dirname(std::string_view path)
{
    path = without_trailing_slashes(path);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    // Repeated slashes before the last segment go too: "a//b" is cut to "a/" and then to "a".
    auto parent = without_trailing_slashes(path.substr(0, slash));
    return parent.empty() ? "/" : std::string(parent);
}

// The extension is compared as plain text, dot included: "song.mp3" without "mp3" is "song.". A
// name that equals the extension is kept whole, so the result is not emptied.
std::string basename(std::string_view path, std::string_view extension)
{
    auto name = last_segment(path);
    if (!extension.empty() && name.size() > extension.size() && name.ends_with(extension))
        name.remove_suffix(extension.size());
    return std::string(name);
}

// Takes the last dot only, so "a.tar.gz" gives ".gz". A leading dot marks a hidden file, not an
// extension, and ".." needs its own test because its last dot is not at the start.
std::string extname(std::string_view path)
{
    auto name = last_segment(path);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return {};
    return std::string(name.substr(dot));
}

namespace {

struct NamedDirectory {
    std::string_view name;
    BaseDirectory directory;
};

// The names pages may pass for a folder. The size must equal the number of rows: a larger one
// would leave rows with an empty name, which an empty argument would then match.
constexpr std::array<NamedDirectory, 23> directory_names { {
    { "audio", BaseDirectory::Audio },
    { "cache", BaseDirectory::Cache },
    { "config", BaseDirectory::Config },
    { "data", BaseDirectory::Data },
    { "local_data", BaseDirectory::LocalData },
    { "document", BaseDirectory::Document },
    { "download", BaseDirectory::Download },
    { "picture", BaseDirectory::Picture },
    { "public", BaseDirectory::Public },
    { "video", BaseDirectory::Video },
    { "resource", BaseDirectory::Resource },
    { "app_config", BaseDirectory::AppConfig },
    { "app_data", BaseDirectory::AppData },
    { "app_local_data", BaseDirectory::AppLocalData },
    { "app_cache", BaseDirectory::AppCache },
    { "app_log", BaseDirectory::AppLog },
    { "desktop", BaseDirectory::Desktop },
    { "executable", BaseDirectory::Executable },
    { "font", BaseDirectory::Font },
    { "home", BaseDirectory::Home },
    { "runtime", BaseDirectory::Runtime },
    { "template", BaseDirectory::Template },
    { "temp", BaseDirectory::Temp },
} };

// A folder from xdg-user-dirs: its key in user-dirs.dirs and the name the
// tool gives it by default in the home folder.
struct UserDirectory {
    // Without "XDG_" and "_DIR", in the form parse_user_dirs returns its keys.
    std::string_view key;
    std::string_view default_name;
};

// Nothing is no error here: it tells folder() to go on to its own switch.
std::optional<UserDirectory> user_directory(BaseDirectory directory)
{
    switch (directory) {
    case BaseDirectory::Audio:
        return UserDirectory { "MUSIC", "Music" };
    case BaseDirectory::Desktop:
        return UserDirectory { "DESKTOP", "Desktop" };
    case BaseDirectory::Document:
        return UserDirectory { "DOCUMENTS", "Documents" };
    case BaseDirectory::Download:
        return UserDirectory { "DOWNLOAD", "Downloads" };
    case BaseDirectory::Picture:
        return UserDirectory { "PICTURES", "Pictures" };
    case BaseDirectory::Public:
        return UserDirectory { "PUBLICSHARE", "Public" };
    case BaseDirectory::Template:
        return UserDirectory { "TEMPLATES", "Templates" };
    case BaseDirectory::Video:
        return UserDirectory { "VIDEOS", "Videos" };
    default:
        return std::nullopt;
    }
}

// Keeps only a reference to the sources, which must outlive it.
class FolderRules {
public:
    explicit FolderRules(const DirectorySources& sources)
        : m_sources(sources)
    {
    }

    // App folders call this again for their base folder, so a changed XDG variable moves them too.
    // With home "/home/u", identifier "demo" and no XDG variables set, AppLog is
    // "/home/u/.local/share/demo/logs".
    Result<std::string> folder(BaseDirectory directory) const
    {
        if (auto user = user_directory(directory))
            return user_folder(*user);
        switch (directory) {
        case BaseDirectory::Home:
            return home();
        case BaseDirectory::Cache:
            return base("XDG_CACHE_HOME", ".cache");
        case BaseDirectory::Config:
            return base("XDG_CONFIG_HOME", ".config");
        // Linux has no separate folder for data that must not roam.
        case BaseDirectory::Data:
        case BaseDirectory::LocalData:
            return base("XDG_DATA_HOME", ".local/share");
        case BaseDirectory::Executable:
            return base("XDG_BIN_HOME", ".local/bin");
        case BaseDirectory::Font:
            return below(base("XDG_DATA_HOME", ".local/share"), "fonts");
        case BaseDirectory::Runtime:
            if (auto runtime = absolute_variable("XDG_RUNTIME_DIR"))
                return *runtime;
            // The runtime folder has no default, unlike the other XDG folders, so an unset or
            // relative variable is an error.
            return Error("unknown path: the runtime folder is not set (XDG_RUNTIME_DIR)");
        case BaseDirectory::Temp:
            return absolute_variable("TMPDIR").value_or("/tmp");
        case BaseDirectory::Resource:
            if (!m_sources.executable)
                return Error("unknown path: the running executable is unknown");
            return dirname(*m_sources.executable);
        case BaseDirectory::AppConfig:
            return below(folder(BaseDirectory::Config), m_sources.identifier);
        case BaseDirectory::AppData:
            return below(folder(BaseDirectory::Data), m_sources.identifier);
        case BaseDirectory::AppLocalData:
            return below(folder(BaseDirectory::LocalData), m_sources.identifier);
        case BaseDirectory::AppCache:
            return below(folder(BaseDirectory::Cache), m_sources.identifier);
        case BaseDirectory::AppLog:
            return below(below(folder(BaseDirectory::Data), m_sources.identifier), "logs");
        default:
            return Error("unknown path");
        }
    }

private:
    // Passes an error of the parent through unchanged, so that calls can be nested without checks
    // between them. The child must be relative, since resolve would let an absolute one replace
    // the parent.
    static Result<std::string> below(Result<std::string> parent, const std::string& child)
    {
        if (!parent)
            return parent;
        return resolve({ parent.value(), child }, "/");
    }

    // The XDG rules ignore a folder variable that holds a relative path.
    std::optional<std::string> absolute_variable(const std::string& name) const
    {
        // A source without an environment function counts as one with no variables set.
        auto value = m_sources.environment ? m_sources.environment(name) : std::nullopt;
        if (!value || !is_absolute(*value))
            return std::nullopt;
        return resolve({ *value }, "/");
    }

    // HOME wins over the account's entry, which serves when the variable is unset or relative.
    Result<std::string> home() const
    {
        if (auto home = absolute_variable("HOME"))
            return *home;
        if (m_sources.account_home && is_absolute(*m_sources.account_home))
            return resolve({ *m_sources.account_home }, "/");
        return Error("unknown path: the home folder is unknown");
    }

    Result<std::string> base(const std::string& variable, const std::string& below_home) const
    {
        if (auto value = absolute_variable(variable))
            return *value;
        return below(home(), below_home);
    }

    // The user-dirs.dirs file wins over the variable, as it does for the
    // xdg-user-dir tool, which reads the file into the environment first.
    Result<std::string> user_folder(const UserDirectory& user) const
    {
        // The home folder is needed first, both for "$HOME" entries in the file and for the
        // default name below.
        auto home_folder = home();
        if (!home_folder)
            return home_folder;
        // Config is not a user folder, so this call does not come back here. If it fails, or the
        // file cannot be read or lacks the key, the variable is tried next.
        auto config = folder(BaseDirectory::Config);
        if (config && m_sources.read_file) {
            if (auto text = m_sources.read_file(config.value() + "/user-dirs.dirs")) {
                for (const auto& [key, path] : parse_user_dirs(*text, home_folder.value())) {
                    if (key == user.key)
                        return path;
                }
            }
        }
        if (auto value = absolute_variable("XDG_" + std::string(user.key) + "_DIR"))
            return *value;
        return below(home_folder, std::string(user.default_name));
    }

    const DirectorySources& m_sources;
};

std::optional<std::string> home_from_account()
{
    // sysconf may return -1 when there is no fixed limit; the buffer then gets 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
    // folder's text lies in the local buffer and is copied before that goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

}

std::optional<BaseDirectory> base_directory_from_name(std::string_view name)
{
    for (const auto& entry : directory_names) {
        if (entry.name == name)
            return entry.directory;
    }
    return std::nullopt;
}

// The range check comes before the cast and relies on Audio having the lowest value and Temp the
// highest. A folder numbered beyond Temp would be refused until this bound is changed.
std::optional<BaseDirectory> base_directory_from_number(std::int64_t number)
{
    if (number < static_cast<std::int64_t>(BaseDirectory::Audio)
        || number > static_cast<std::int64_t>(BaseDirectory::Temp))
        return std::nullopt;
    return static_cast<BaseDirectory>(number);
}

// The two functions read the environment and files when called, while the account's home and the
// executable are fixed when the sources are built.
DirectorySources DirectorySources::from_process(std::string identifier)
{
    DirectorySources sources;
    sources.environment = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
    sources.read_file = [](const std::string& path) -> std::optional<std::string> {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    sources.account_home = home_from_account();
    // Without an executable only the Resource folder fails; the others do not use it.
    if (auto executable = current_executable())
        sources.executable = executable.value();
    sources.identifier = std::move(identifier);
    return sources;
}

Result<std::string> resolve_directory(BaseDirectory directory, const DirectorySources& sources)
{
    return FolderRules(sources).folder(directory);
}

// Reads lines of the form XDG_MUSIC_DIR="$HOME/Audio", which with home "/home/u" gives "MUSIC" and
// "/home/u/Audio". A line that does not fit, such as a comment, is skipped and the rest are still
// read.
std::vector<std::pair<std::string, std::string>> parse_user_dirs(std::string_view text, std::string_view home)
{
    constexpr std::string_view prefix = "XDG_";
    constexpr std::string_view suffix = "_DIR";
    constexpr std::string_view home_variable = "$HOME";
    auto skip_blanks = [](std::string_view& rest) {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
    };

    std::vector<std::pair<std::string, std::string>> folders;
    std::istringstream lines { std::string(text) };
    std::string line;
    while (std::getline(lines, line)) {
        std::string_view rest = line;
        skip_blanks(rest);
        if (!rest.starts_with(prefix))
            continue;
        auto equals = rest.find('=');
        if (equals == std::string_view::npos)
            continue;
        auto name = rest.substr(0, equals);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        // "XDG_DIR" has both the prefix and the suffix because they share an underscore. At 7
        // characters against 8 it is refused here, before the subtraction below could wrap around.
        if (!name.ends_with(suffix) || name.size() <= prefix.size() + suffix.size())
            continue;
        auto key = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        rest.remove_prefix(equals + 1);
        skip_blanks(rest);
        if (!rest.starts_with('"'))
            continue;
        rest.remove_prefix(1);

        std::string path;
        // The character after the variable is checked so that "$HOMEWORK/x" is not taken for a
        // path in the home folder; having no leading slash either, it is skipped.
        bool relative_to_home = rest.starts_with(home_variable)
            && (rest.size() == home_variable.size() || rest[home_variable.size()] == '/'
                || rest[home_variable.size()] == '"');
        if (relative_to_home)
            rest.remove_prefix(home_variable.size());
        else if (!rest.starts_with('/'))
            continue;
        // The value ends at the first quote without a backslash before it, and what follows on the
        // line is ignored. A line that ends before such a quote is dropped.
        bool closed = false;
        while (!rest.empty()) {
            char c = rest.front();
            rest.remove_prefix(1);
            if (c == '"') {
                closed = true;
                break;
            }
            // The file is written for a shell, which may escape characters.
            if (c == '\\' && !rest.empty()) {
                // The backslash is dropped and the next character taken as it is, so an escaped
                // quote becomes part of the path.
                c = rest.front();
                rest.remove_prefix(1);
            }
            path += c;
        }
        if (!closed)
            continue;
        // "$HOME/Music" is below the home folder even though "/Music" alone is absolute.
        folders.emplace_back(std::string(key), resolve({ (relative_to_home ? std::string(home) : "") + path }, "/"));
    }
    return folders;
}

}
