/*
 * Tests how shell::prepare_website_data readies the folder and the cookies.sqlite file in which
 * web views keep their cookies. Its result carries the store's path, which is absent when cookies
 * stay in memory, and warnings for the user. Most tests arrange a scratch folder, make the call,
 * then compare permissions, contents and warnings. Two more start the whole program and look at
 * what the platform was given.
 */
#include "offline_program.h"
#include "scratch_directory.h"
#include "shell/website_data.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class WebsiteDataFolder : public testing::AppTest {
protected:
    testing::ScratchDirectory m_scratch;
    // Refers into m_scratch, which therefore has to be declared, and so constructed, first.
    const fs::path& m_root = m_scratch.path();
};

void write_file(const fs::path& path, const std::string& bytes)
{
    // The stream is a temporary, so the file is closed, and its bytes written out, before the
    // function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

unsigned mode_of(const fs::path& path)
{
    struct stat info { };
    stat(path.c_str(), &info);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky.
    return info.st_mode & 07777;
}

TEST_F(WebsiteDataFolder, TheMissingFoldersAreCreatedPrivateAndTheStoreGoesInside)
{
    auto folder = m_root / "share" / "app.tessaly.player";
    // The trailing slash is deliberate: data_folder must come back without it.
    auto data = shell::prepare_website_data(folder.string() + "/");
    EXPECT_TRUE(data.warnings.empty());
    EXPECT_EQ(data.data_folder, folder.string());
    EXPECT_EQ(data.cookie_file, (folder / "cookies.sqlite").string());
    EXPECT_EQ(mode_of(folder), 0700u);
    // A parent that had to be created is private as well, unlike one that already existed, which
    // the next test leaves at 0755.
    EXPECT_EQ(mode_of(m_root / "share"), 0700u);
    EXPECT_EQ(fs::file_size(folder / "cookies.sqlite"), 0u) << "an empty file is a new database to SQLite";
    EXPECT_EQ(mode_of(folder / "cookies.sqlite"), 0600u);
}

TEST_F(WebsiteDataFolder, AnExistingLooserFolderAndWhatItHoldsAreMadePrivate)
{
    auto parent = m_root / "share";
    auto folder = parent / "app";
    fs::create_directories(folder / "storage");
    write_file(folder / "cookies.sqlite", "");
    write_file(folder / "storage" / "local.db", "x");
    write_file(m_root / "outside", "x");
    // Modes are set with chmod because the umask would otherwise influence what the new files and
    // folders get.
    chmod((m_root / "outside").c_str(), 0644);
    // The link leads out of the folder; following it while tightening permissions would change a
    // file that is not the program's.
    fs::create_symlink(m_root / "outside", folder / "elsewhere");
    chmod(parent.c_str(), 0755);
    chmod(folder.c_str(), 0755);
    chmod((folder / "storage").c_str(), 0775);
    chmod((folder / "cookies.sqlite").c_str(), 0644);
    chmod((folder / "storage" / "local.db").c_str(), 0764);

    auto data = shell::prepare_website_data(folder.string());

    EXPECT_TRUE(data.warnings.empty());
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "storage"), 0700u);
    EXPECT_EQ(mode_of(folder / "cookies.sqlite"), 0600u);
    // 0764 turns into 0700: the bits of group and others are cleared and the owner's are left
    // alone, even the execute bit on a plain file.
    EXPECT_EQ(mode_of(folder / "storage" / "local.db"), 0700u) << "only the rights of others go";
    EXPECT_EQ(mode_of(parent), 0755u) << "folders above the program's own are the user's";
    EXPECT_EQ(mode_of(m_root / "outside"), 0644u) << "a link is not followed";
}

TEST_F(WebsiteDataFolder, WhatIsFoundWhereTheStoreGoes)
{
    // The length is given because the header's sixteenth byte is a zero, at which a string built
    // from the bare literal would stop.
    const std::string header("SQLite format 3\0", 16);
    struct Case {
        // Also the name of the case's own folder, so the cases cannot disturb each other.
        const char* name;
        std::function<void(const fs::path& store)> prepare;
        bool persistent;
        // Part of the one expected warning, or null when there must be none.
        const char* warning;
        bool moved_aside;
    };
    // Three outcomes are possible. A database, an empty file or nothing at all is used as it is; a
    // regular file with other content is moved aside and the path is still used; a folder or a
    // link is left where it is and cookies stay in memory.
    const Case cases[] = {
        { "nothing", [](const fs::path&) {}, true, nullptr, false },
        { "a database", [&](const fs::path& store) { write_file(store, header + std::string(100, 'x')); }, true,
            nullptr, false },
        { "an empty file", [](const fs::path& store) { write_file(store, ""); }, true, nullptr, false },
        { "garbage", [](const fs::path& store) { write_file(store, std::string(4096, '\x9c')); }, true,
            "was not a cookie database; it was moved to", true },
        { "a file shorter than the header", [](const fs::path& store) { write_file(store, "SQLite"); }, true,
            "was not a cookie database", true },
        { "a folder", [](const fs::path& store) { fs::create_directories(store / "inside"); }, false, "is not a file",
            false },
        { "a link", [&](const fs::path& store) { fs::create_symlink(m_root / "elsewhere", store); }, false,
            "is not a file", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto folder = m_root / test.name;
        fs::create_directory(folder);
        auto store = folder / "cookies.sqlite";
        test.prepare(store);
        // The link points to a file that does not exist, so it is not read here, and neither is
        // the folder.
        std::string before = fs::is_regular_file(store) ? read_file(store) : "";
        auto data = shell::prepare_website_data(folder.string());
        EXPECT_EQ(data.cookie_file.has_value(), test.persistent);
        if (test.warning) {
            ASSERT_EQ(data.warnings.size(), 1u);
            EXPECT_NE(data.warnings[0].find(test.warning), std::string::npos) << data.warnings[0];
            // rfind with position 0 can match at the start alone, which makes this a prefix test.
            EXPECT_EQ(data.warnings[0].rfind("Tessaly: ", 0), 0u);
        } else {
            EXPECT_TRUE(data.warnings.empty());
        }
        if (test.moved_aside) {
            EXPECT_FALSE(fs::exists(store));
            EXPECT_EQ(read_file(folder / "cookies.sqlite.damaged"), before) << "nothing is lost";
        } else {
            EXPECT_FALSE(fs::exists(folder / "cookies.sqlite.damaged"));
        }
    }
    // The folder that stood in the store's place still has its contents.
    EXPECT_TRUE(fs::is_directory(m_root / "a folder" / "cookies.sqlite" / "inside"));
}

TEST_F(WebsiteDataFolder, AFolderThatCannotBeWrittenKeepsCookiesInMemory)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold back root; the end-to-end test mounts the folder read-only";
    auto folder = m_root / "read-only";
    fs::create_directory(folder);
    // 0500 lets the owner list and enter the folder but not create the store in it.
    chmod(folder.c_str(), 0500);
    // The second way to fail: the folder is missing, and its parent does not allow it to be
    // created.
    auto below = m_root / "locked" / "app";
    fs::create_directory(m_root / "locked");
    chmod((m_root / "locked").c_str(), 0500);
    for (const auto& path : { folder, below }) {
        SCOPED_TRACE(path.string());
        auto data = shell::prepare_website_data(path.string());
        EXPECT_FALSE(data.cookie_file);
        ASSERT_EQ(data.warnings.size(), 1u);
        EXPECT_NE(data.warnings[0].find("cookies are kept for this run only"), std::string::npos);
    }
}

TEST(WebsiteData, WithoutAnAbsoluteFolderCookiesStayInMemory)
{
    // No folder at all and a relative one are treated alike, with a single warning.
    for (const auto& folder : { std::optional<std::string>(), std::optional<std::string>("relative/app") }) {
        auto data = shell::prepare_website_data(folder);
        EXPECT_FALSE(data.cookie_file);
        EXPECT_EQ(data.warnings.size(), 1u);
    }
}

TEST_F(WebsiteDataFolder, StartUpGivesTheWebViewsTheStoreInTheirOwnFolder)
{
    fresh_platform().keep_website_data_in((m_root / "data").string());
    auto context = testing::program_context();
    // The context lists no windows, and the platform must be given the store all the same.
    context.windows.clear();
    start_app(testing::plain_builder, context);
    ASSERT_TRUE(running->ready());
    EXPECT_TRUE(running->stop().ok());
    ASSERT_TRUE(platform->website_data());
    EXPECT_EQ(platform->website_data()->cookie_file, (m_root / "data" / "cookies.sqlite").string());
    EXPECT_EQ(mode_of(m_root / "data"), 0700u);
}

TEST_F(WebsiteDataFolder, AWindowWithoutPersistentDataKeepsNothing)
{
    fresh_platform().keep_website_data_in((m_root / "data").string());
    // The bare context asks for no persistent data, so although a folder is configured it must not
    // even be created.
    start_app(testing::plain_builder, shell::Context {});
    ASSERT_TRUE(running->ready());
    EXPECT_TRUE(running->stop().ok());
    EXPECT_FALSE(platform->website_data());
    EXPECT_FALSE(fs::exists(m_root / "data"));
}

}
}
