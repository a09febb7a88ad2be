/*
 * Tests path arithmetic and the lookup of the standard folders, first as plain functions and then
 * through calls from a page. The arithmetic tests are tables of inputs and expected texts. The
 * Folders tests hand the lookup a simulated environment and simulated files, so they can check
 * which source wins without touching the real process. PathServiceTest sets real environment
 * variables and writes a real user-dirs.dirs file before it starts the application, then compares
 * the JSON answers of the path commands with the expected result or error.
 */
#include "scratch_directory.h"
#include "service_call.h"
#include "shell/paths.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace tessaly {
namespace {

using nlohmann::json;
using shell::paths::BaseDirectory;
using testing::rejected;
using testing::resolved;

// Normalizing works on the text alone: repeated slashes become one, "." segments go, and ".."
// removes the segment before it. A trailing slash is kept, and a path with nothing left becomes
// ".".
TEST(Paths, Normalize)
{
    // In "a/b/../../.." the first two ".." remove b and a; the third has nothing to remove and
    // stays, giving "..". Below the root it is dropped instead, so "/.." is "/". "a/../" ends up
    // empty but keeps its slash, giving "./". Three dots are an ordinary name.
    const std::pair<const char*, const char*> cases[] = {
        { "", "." },
        { ".", "." },
        { "./", "./" },
        { "/", "/" },
        { "//", "/" },
        { "///a//b/", "/a/b/" },
        { "a/..", "." },
        { "a/../", "./" },
        { "/..", "/" },
        { "/../a", "/a" },
        { "../a/..", ".." },
        { "../../a", "../../a" },
        { "a/./b/.", "a/b" },
        { "a/b/../../..", ".." },
        { "./a/", "a/" },
        { "/a/b/../c/./d", "/a/c/d" },
        { "a//b//../c", "a/c" },
        { "a/.../b", "a/.../b" },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(shell::paths::normalize(path), expected) << path;
}

// The two differ in how they treat a later absolute part: join simply appends it, so "/a" and "/b"
// give "/a/b", while resolve starts over from it. Also, join keeps a trailing slash and resolve
// drops it.
TEST(Paths, JoinAndResolve)
{
    using Parts = std::vector<std::string>;
    // Empty parts add nothing, not even a slash. "a" and "../.." become "a/../..", where a is
    // removed and one ".." is left.
    const std::pair<Parts, const char*> joins[] = {
        { {}, "." },
        { { "" }, "." },
        { { "", "" }, "." },
        { { "a", "b" }, "a/b" },
        { { "/a", "/b" }, "/a/b" },
        { { "a", "", "b" }, "a/b" },
        { { "a/", "/b/" }, "a/b/" },
        { { "..", "a" }, "../a" },
        { { "/", ".." }, "/" },
        { { "a", "../.." }, ".." },
        { { "a/", "" }, "a/" },
    };
    for (const auto& [parts, expected] : joins)
        EXPECT_EQ(shell::paths::join(parts), expected) << json(parts);

    // The base folder counts only when no part is absolute. With "/work/dir", two ".." reach the
    // root, the third is dropped, and "x" gives "/x". In the last row "/y" discards "x", and
    // "../z" then replaces y.
    const std::pair<Parts, const char*> resolutions[] = {
        { {}, "/work/dir" },
        { { "" }, "/work/dir" },
        { { "a" }, "/work/dir/a" },
        { { "/a", "b" }, "/a/b" },
        { { "/a", "/b", "c" }, "/b/c" },
        { { "/a/", "b/" }, "/a/b" },
        { { "a", "..", ".." }, "/work" },
        { { "..", "..", "..", "x" }, "/x" },
        { { "/a", "..", "..", ".." }, "/" },
        { { "/a", "", "b" }, "/a/b" },
        { { "/a/b", "./c/", "../d/" }, "/a/b/d" },
        { { "x", "/y", "../z" }, "/z" },
    };
    // The working folder is passed in, so the results do not depend on where the tests run.
    for (const auto& [parts, expected] : resolutions)
        EXPECT_EQ(shell::paths::resolve(parts, "/work/dir"), expected) << json(parts);
}

// Each row feeds one path to all four functions. Trailing slashes are ignored by dirname, basename
// and extname.
TEST(Paths, DirnameBasenameExtnameIsAbsolute)
{
    struct Case {
        const char* path;
        const char* dirname;
        const char* basename;
        const char* extname;
        bool absolute;
    };
    // The extension starts at the last dot of the last segment, unless that dot is the first
    // character: ".hidden" has none, while ".a.b" has ".b" and "..a" has ".a". A name that ends in
    // a dot has the extension ".", which also covers "...", but "." and ".." have none. Dots in a
    // folder's name do not count, as "a.b/c" shows.
    const Case cases[] = {
        { "", ".", "", "", false },
        { "/", "/", "", "", true },
        { "//", "/", "", "", true },
        { "a", ".", "a", "", false },
        { "a/", ".", "a", "", false },
        { "/a", "/", "a", "", true },
        { "//a", "/", "a", "", true },
        { "/a/b/", "/a", "b", "", true },
        { "a//b", "a", "b", "", false },
        { "a/b//", "a", "b", "", false },
        { "/music/song.mp3", "/music", "song.mp3", ".mp3", true },
        { "archive.tar.gz", ".", "archive.tar.gz", ".gz", false },
        { "a/b.c/", "a", "b.c", ".c", false },
        { "a.b/c", "a.b", "c", "", false },
        { "/a/.hidden", "/a", ".hidden", "", true },
        { ".a.b", ".", ".a.b", ".b", false },
        { "..a", ".", "..a", ".a", false },
        { "name.", ".", "name.", ".", false },
        { ".", ".", ".", "", false },
        { "..", ".", "..", "", false },
        { "...", ".", "...", ".", false },
        { "b.c/.", "b.c", ".", "", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::paths::dirname(c.path), c.dirname) << c.path;
        EXPECT_EQ(shell::paths::basename(c.path), c.basename) << c.path;
        EXPECT_EQ(shell::paths::extname(c.path), c.extname) << c.path;
        EXPECT_EQ(shell::paths::is_absolute(c.path), c.absolute) << c.path;
    }
}

// The extension is compared as plain text at the end of the name and needs no dot, so "html"
// leaves "a.". It is cut once only, so "bbb" without "b" is "bb". A name equal to the extension
// stays whole, as it would otherwise become empty.
TEST(Paths, BasenameCutsAGivenExtensionOnlyOffALongerName)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        { "a.html", ".html", "a" },
        { "a.html", "html", "a." },
        { "a.html", "a.html", "a.html" },
        { "/a/b.html/", ".html", "b" },
        { "aaa/bbb", "b", "bb" },
        { "a.b", "z.b", "a.b" },
        { "a.b//", ".b", "a" },
        { "x.js", "", "x.js" },
        { "/", "/", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::paths::basename(c.path, c.extension), c.expected) << c.path << " " << c.extension;
}

// Callers may pass a folder as a number, so the position in this list is part of the interface:
// audio is 1, home is 20 and temp is 23. A name put in the middle would shift the numbers after
// it.
TEST(Paths, FoldersHaveStableNumbersAndNames)
{
    const char* names[] = { "audio", "cache", "config", "data", "local_data", "document", "download", "picture",
        "public", "video", "resource", "app_config", "app_data", "app_local_data", "app_cache", "app_log", "desktop",
        "executable", "font", "home", "runtime", "template", "temp" };
    std::int64_t number = 1;
    for (const char* name : names) {
        auto by_name = shell::paths::base_directory_from_name(name);
        ASSERT_TRUE(by_name) << name;
        EXPECT_EQ(static_cast<std::int64_t>(*by_name), number) << name;
        EXPECT_EQ(shell::paths::base_directory_from_number(number), by_name) << name;
        ++number;
    }
    // 0 and 24 lie directly outside the valid range of 1 to 23.
    for (std::int64_t outside : { 0, 24, -1, 256 })
        EXPECT_FALSE(shell::paths::base_directory_from_number(outside)) << outside;
    // Names have to match exactly: capitals, another spelling or a trailing space make them
    // unknown.
    for (const char* unknown : { "", "App_Config", "appConfig", "Audio", "temp " })
        EXPECT_FALSE(shell::paths::base_directory_from_name(unknown)) << unknown;
}

TEST(Paths, UserDirsFileIsReadLikeTheXdgTools)
{
    // Blanks around the name and the "=" are accepted, and \" stands for a quote. Entries are
    // skipped when the value is relative, has no quotes or no closing quote, when "$HOME" runs on
    // into other letters, or when the name is not XDG_..._DIR with something in between. The last
    // line has no newline and must still be read.
    const char* text = "# This file is written by xdg-user-dirs-update\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                       "  XDG_MUSIC_DIR = \"$HOME/My Music\"\n"
                       "XDG_DOWNLOAD_DIR=\"/srv/down\\\"loads\"\n"
                       "XDG_PICTURES_DIR=\"$HOME\"\n"
                       "XDG_VIDEOS_DIR=\"$HOMEVideos\"\n"
                       "XDG_TEMPLATES_DIR=\"relative\"\n"
                       "XDG_PUBLICSHARE_DIR=\"/unclosed\n"
                       "XDG__DIR=\"/no/key\"\n"
                       "XDG_DOCUMENTS_DIR=/no/quotes\n"
                       "OTHER_MUSIC_DIR=\"/not/xdg\"\n"
                       "XDG_DOCUMENTS_DIR=\"$HOME/Docs/\"";
    // The entries keep the order of the file, under the name without XDG_ and _DIR. DOCUMENTS
    // appears once, as its first line lacks the quotes; the second one loses its trailing slash.
    const std::vector<std::pair<std::string, std::string>> expected = {
        { "DESKTOP", "/home/ana/Desktop" },
        { "MUSIC", "/home/ana/My Music" },
        { "DOWNLOAD", "/srv/down\"loads" },
        { "PICTURES", "/home/ana" },
        { "DOCUMENTS", "/home/ana/Docs" },
    };
    EXPECT_EQ(shell::paths::parse_user_dirs(text, "/home/ana"), expected);
}

// A simulated process: its environment and files.
class Folders : public ::testing::Test {
protected:
    // Looks up one folder from the members as they are at the moment of the call, so a test can
    // change them between calls. A failure comes back as "error: " and the message, which lets a
    // single table expect both paths and errors.
    std::string folder(BaseDirectory directory)
    {
        shell::paths::DirectorySources sources;
        // The environment and the files answer with nullopt for a missing entry, which differs
        // from one that exists but is empty.
        sources.environment = [this](const std::string& name) -> std::optional<std::string> {
            auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional(found->second);
        };
        sources.read_file = [this](const std::string& path) -> std::optional<std::string> {
            auto found = files.find(path);
            return found == files.end() ? std::nullopt : std::optional(found->second);
        };
        sources.account_home = account_home;
        sources.executable = executable;
        // This becomes the last segment of the application's own folders, with "logs" below it for
        // AppLog.
        sources.identifier = "app.tessaly.test";
        auto result = shell::paths::resolve_directory(directory, sources);
        return result ? result.value() : "error: " + result.error().message();
    }

    std::map<std::string, std::string> environment { { "HOME", "/home/ana" } };
    // Maps a full path to the content of the file. The lookup is exact, so a key has to be spelled
    // just as the code under test builds it.
    std::map<std::string, std::string> files;
    // Used when HOME is missing or relative.
    std::optional<std::string> account_home = "/home/account";
    std::optional<std::string> executable = "/opt/tessaly/bin/tessaly";
};

// Only HOME is set here, and there is no user-dirs.dirs file. Runtime is the one folder without a
// default, so it ends in an error; Resource is the folder of the executable.
TEST_F(Folders, DefaultsBelowTheHomeFolder)
{
    const std::pair<BaseDirectory, const char*> cases[] = {
        { BaseDirectory::Home, "/home/ana" },
        { BaseDirectory::Config, "/home/ana/.config" },
        { BaseDirectory::Data, "/home/ana/.local/share" },
        { BaseDirectory::LocalData, "/home/ana/.local/share" },
        { BaseDirectory::Cache, "/home/ana/.cache" },
        { BaseDirectory::Executable, "/home/ana/.local/bin" },
        { BaseDirectory::Font, "/home/ana/.local/share/fonts" },
        { BaseDirectory::AppConfig, "/home/ana/.config/app.tessaly.test" },
        { BaseDirectory::AppData, "/home/ana/.local/share/app.tessaly.test" },
        { BaseDirectory::AppLocalData, "/home/ana/.local/share/app.tessaly.test" },
        { BaseDirectory::AppCache, "/home/ana/.cache/app.tessaly.test" },
        { BaseDirectory::AppLog, "/home/ana/.local/share/app.tessaly.test/logs" },
        { BaseDirectory::Audio, "/home/ana/Music" },
        { BaseDirectory::Desktop, "/home/ana/Desktop" },
        { BaseDirectory::Document, "/home/ana/Documents" },
        { BaseDirectory::Download, "/home/ana/Downloads" },
        { BaseDirectory::Picture, "/home/ana/Pictures" },
        { BaseDirectory::Public, "/home/ana/Public" },
        { BaseDirectory::Template, "/home/ana/Templates" },
        { BaseDirectory::Video, "/home/ana/Videos" },
        { BaseDirectory::Resource, "/opt/tessaly/bin" },
        { BaseDirectory::Temp, "/tmp" },
        { BaseDirectory::Runtime, "error: unknown path: the runtime folder is not set (XDG_RUNTIME_DIR)" },
    };
    for (const auto& [directory, expected] : cases)
        EXPECT_EQ(folder(directory), expected) << static_cast<int>(directory);
}

TEST_F(Folders, XdgVariablesAndTheUserDirsFileMoveThem)
{
    environment.insert({
        { "XDG_CONFIG_HOME", "/cfg/" },
        { "XDG_DATA_HOME", "/data//" },
        // The rules ignore relative paths.
        { "XDG_CACHE_HOME", "relative/cache" },
        { "XDG_BIN_HOME", "/bin2" },
        { "XDG_RUNTIME_DIR", "/run/user/1000" },
        { "TMPDIR", "/var/tmp/" },
        { "XDG_MUSIC_DIR", "/media/music" },
        { "XDG_VIDEOS_DIR", "/media/videos" },
        { "XDG_PICTURES_DIR", "pictures" },
    });
    // The file is looked for in the config folder that XDG_CONFIG_HOME has moved, without the
    // trailing slash of "/cfg/". In its usual place below the home folder it would not be found.
    files["/cfg/user-dirs.dirs"] = "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
                                   "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n"
                                   "XDG_DESKTOP_DIR=\"$HOME/\"\n";
    // Font and AppLog follow the moved data folder. XDG_PICTURES_DIR is relative and not in the
    // file, so Picture falls back to its default, just as Cache does. The desktop entry "$HOME/"
    // is the home folder itself.
    const std::pair<BaseDirectory, const char*> cases[] = {
        { BaseDirectory::Config, "/cfg" },
        { BaseDirectory::AppConfig, "/cfg/app.tessaly.test" },
        { BaseDirectory::Data, "/data" },
        { BaseDirectory::Font, "/data/fonts" },
        { BaseDirectory::AppLog, "/data/app.tessaly.test/logs" },
        { BaseDirectory::Cache, "/home/ana/.cache" },
        { BaseDirectory::Executable, "/bin2" },
        { BaseDirectory::Runtime, "/run/user/1000" },
        { BaseDirectory::Temp, "/var/tmp" },
        // The file wins over the variable, the variable over the default.
        { BaseDirectory::Audio, "/home/ana/Tunes" },
        { BaseDirectory::Video, "/media/videos" },
        { BaseDirectory::Picture, "/home/ana/Pictures" },
        { BaseDirectory::Download, "/srv/downloads" },
        { BaseDirectory::Desktop, "/home/ana" },
        { BaseDirectory::Document, "/home/ana/Documents" },
    };
    for (const auto& [directory, expected] : cases)
        EXPECT_EQ(folder(directory), expected) << static_cast<int>(directory);
}

TEST_F(Folders, WithoutHomeTheAccountsHomeFolderIsUsedAndWithoutEitherOnlyAbsoluteVariablesWork)
{
    environment.erase("HOME");
    EXPECT_EQ(folder(BaseDirectory::Home), "/home/account");
    EXPECT_EQ(folder(BaseDirectory::Audio), "/home/account/Music");
    // A relative HOME is treated as if it were not set.
    environment["HOME"] = "relative/home";
    EXPECT_EQ(folder(BaseDirectory::Config), "/home/account/.config");

    // Folders that build on the home folder now fail with the same message, whichever of them was
    // asked for.
    account_home.reset();
    EXPECT_EQ(folder(BaseDirectory::Home), "error: unknown path: the home folder is unknown");
    EXPECT_EQ(folder(BaseDirectory::AppCache), "error: unknown path: the home folder is unknown");
    EXPECT_EQ(folder(BaseDirectory::Audio), "error: unknown path: the home folder is unknown");
    // An absolute variable needs no home folder, so the cache folder can be found again.
    environment["XDG_CACHE_HOME"] = "/cache";
    EXPECT_EQ(folder(BaseDirectory::AppCache), "/cache/app.tessaly.test");

    // Resource depends on the path of the executable and on no environment variable, so it has an
    // error of its own.
    executable.reset();
    EXPECT_EQ(folder(BaseDirectory::Resource), "error: unknown path: the running executable is unknown");
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // Sets the variable, or removes it when the value is nullopt.
    void set(const std::string& name, const std::optional<std::string>& value)
    {
        // Only the first change of a name saves the old value. Saving again on a second change
        // would record the test's own value, and the destructor would restore that.
        if (!m_saved.count(name)) {
            // The text behind getenv may change with the next setenv, so it is copied into a
            // string before the variable is set.
            const char* old = getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // A variable that did not exist before is removed again and not left behind as an empty one.
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Runs the application against the real process environment, with a scratch folder holding the
// home and config folders.
class PathServiceTest : public testing::AppTest {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(root / "config");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the application starts.
        std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n";
        // Variables are set before the application's threads start.
        environment.set("HOME", (root / "home").string());
        environment.set("XDG_CONFIG_HOME", (root / "config").string());
        // These two are removed so that values from the session running the tests cannot change
        // the results.
        environment.set("XDG_RUNTIME_DIR", std::nullopt);
        environment.set("XDG_MUSIC_DIR", std::nullopt);

        auto context = testing::one_window_context();
        context.package.identifier = "app.tessaly.test";
        start_app(testing::plain_builder, testing::allowing_everything(context));
        ASSERT_TRUE(running->ready());
    }

    // Sends the command as a page in the main window would, with the arguments as JSON text, and
    // gives back the whole answer. The tests compare it with resolved or rejected.
    json call(const std::string& operation, const json& args)
    {
        return testing::page_call(*running, *platform, "main", "plugin:path|" + operation, args.dump());
    }

    ScopedEnvironment environment;
    testing::ScratchDirectory scratch;
    // Members are initialized in the order of their declaration, so scratch has to stand above
    // this reference to its path.
    const std::filesystem::path& root = scratch.path();
};

TEST_F(PathServiceTest, ResolveDirectoryTakesANumberOrANameAndReadsTheRealEnvironment)
{
    auto home = (root / "home").string();
    EXPECT_EQ(call("resolve_directory", { { "directory", "home" } }), resolved(home));
    // 20 is the number of "home" in the list that FoldersHaveStableNumbersAndNames checks.
    EXPECT_EQ(call("resolve_directory", { { "directory", 20 } }), resolved(home));
    EXPECT_EQ(call("resolve_directory", { { "directory", "app_config" } }),
        resolved((root / "config" / "app.tessaly.test").string()));
    // 1 is audio, which the file written in SetUp moves to Tunes below the scratch home folder.
    EXPECT_EQ(call("resolve_directory", { { "directory", 1 } }), resolved(home + "/Tunes"));
    EXPECT_EQ(call("resolve_directory", { { "directory", "video" } }), resolved(home + "/Videos"));
    EXPECT_EQ(call("resolve_directory", { { "directory", "runtime" } }),
        rejected("unknown path: the runtime folder is not set (XDG_RUNTIME_DIR)"));
}

TEST_F(PathServiceTest, ResolveDirectoryArgumentErrors)
{
    // A missing key, an unknown name, an unknown number and a wrong type each have their own
    // message. 1.5 is refused for its type and is not rounded to a folder number.
    const std::pair<json, const char*> cases[] = {
        { json::object(), "command resolve_directory missing required key directory" },
        { { { "directory", "nowhere" } }, "unknown folder string \"nowhere\"" },
        { { { "directory", 0 } }, "unknown folder integer `0`" },
        { { { "directory", 24 } }, "unknown folder integer `24`" },
        { { { "directory", true } }, "invalid type: boolean `true`, expected a folder number or name" },
        { { { "directory", 1.5 } }, "invalid type: floating point `1.5`, expected a folder number or name" },
    };
    for (const auto& [args, detail] : cases) {
        EXPECT_EQ(call("resolve_directory", args),
            rejected(std::string("invalid args `directory` for command `resolve_directory`: ") + detail))
            << args;
    }
}

TEST_F(PathServiceTest, PathArithmeticThroughTheBridge)
{
    struct Case {
        const char* operation;
        json args;
        json expected;
    };
    // The parts "a", "../b" and "c/" join to "a/../b/c/", which is "b/c/". A relative resolve
    // starts from the working folder of the process, so the expected value is computed. A null
    // "ext" counts as not given.
    const Case cases[] = {
        { "normalize", { { "path", "/a//b/../c/" } }, "/a/c/" },
        { "join", { { "paths", { "a", "../b", "c/" } } }, "b/c/" },
        { "join", { { "paths", json::array() } }, "." },
        { "resolve", { { "paths", { "/x", "y", ".." } } }, "/x" },
        { "resolve", { { "paths", { "rel", "..", "other" } } }, (std::filesystem::current_path() / "other").string() },
        { "dirname", { { "path", "/music/album/" } }, "/music" },
        { "extname", { { "path", "song.flac" } }, ".flac" },
        { "basename", { { "path", "/music/song.flac" } }, "song.flac" },
        { "basename", { { "path", "/music/song.flac" }, { "ext", ".flac" } }, "song" },
        { "basename", { { "path", "/music/song.flac" }, { "ext", nullptr } }, "song.flac" },
        { "is_absolute", { { "path", "/music" } }, true },
        { "is_absolute", { { "path", "music" } }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.operation, c.args), resolved(c.expected)) << c.operation << " " << c.args;
}

TEST_F(PathServiceTest, PathArgumentErrors)
{
    struct Case {
        const char* operation;
        json args;
        const char* error;
    };
    // The message names the argument at fault and then the reason. In a list, one element of a
    // wrong type rejects the whole call.
    const Case cases[] = {
        { "normalize", json::object(),
            "invalid args `path` for command `normalize`: command normalize missing required key path" },
        { "dirname", { { "path", 1 } },
            "invalid args `path` for command `dirname`: invalid type: integer `1`, expected a string" },
        { "basename", { { "path", "a" }, { "ext", 5 } },
            "invalid args `ext` for command `basename`: invalid type: integer `5`, expected a string" },
        { "join", { { "paths", "a" } },
            "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence" },
        { "resolve", { { "paths", { "a", 2 } } },
            "invalid args `paths` for command `resolve`: invalid type: integer `2`, expected a string" },
        { "resolve", json::object(),
            "invalid args `paths` for command `resolve`: command resolve missing required key paths" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.operation, c.args), rejected(c.error)) << c.operation << " " << c.args;
    // An operation that the plugin does not have is answered with an error naming it, without any
    // look at the arguments.
    EXPECT_EQ(call("relative", json::object()), rejected("Command relative not found"));
}

}
}
