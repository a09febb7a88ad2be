#include "update/installer.h"
#include "update/run_command.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace tessaly {
namespace {

using testing::build_tar_gz;
using testing::read_file;
using testing::ScratchDirectory;
using testing::TarEntry;
using testing::write_file;
using Kind = TarEntry::Kind;
namespace fs = std::filesystem;

// An installed bundle with two files, in its own folder, and a folder of its
// own for the installation's temporary directories.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(bundle() / "tessaly", "old program");
        write_file(bundle() / "share" / "old.txt", "old data");
        fs::create_directories(temp());
    }

    fs::path bundle() const { return apps.path() / "Tessaly"; }
    fs::path temp() const { return apps.path() / "tmp"; }

    update::InstallOptions options() const
    {
        update::InstallOptions options;
        options.bundle_path = bundle().string();
        options.temp_directory = temp().string();
        options.limits = { 1000, 10 << 20 };
        return options;
    }

    void expect_old_bundle_and_clean_temp(const std::string& what) const
    {
        EXPECT_EQ(read_file(bundle() / "tessaly"), "old program") << what;
        EXPECT_EQ(read_file(bundle() / "share" / "old.txt"), "old data") << what;
        EXPECT_TRUE(fs::is_empty(temp())) << what;
    }

    ScratchDirectory apps;
};

TEST_F(InstallTest, ReplacesTheBundleWithTheArchivesContent)
{
    ScratchDirectory release;
    // The archive's top folder has another name than the installed bundle.
    write_file(release / "Tessaly-1.0.14" / "tessaly", "new program");
    write_file(release / "Tessaly-1.0.14" / "lib" / "deep" / "data.bin", std::string(100000, 'd'));
    fs::create_symlink("lib/deep/data.bin", release / "Tessaly-1.0.14" / "data-link");
    fs::create_directories(release / "Tessaly-1.0.14" / "empty");
    chmod((release / "Tessaly-1.0.14" / "tessaly").c_str(), 06755);
    chmod((release / "Tessaly-1.0.14" / "lib" / "deep" / "data.bin").c_str(), 0600);
    chmod((release / "Tessaly-1.0.14").c_str(), 0750);
    auto then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(release / "Tessaly-1.0.14" / "lib" / "deep" / "data.bin", then);

    auto installed = update::install_archive(testing::tar_gz(release.path(), "Tessaly-1.0.14"), options());
    ASSERT_TRUE(installed) << installed.error().message();

    EXPECT_EQ(read_file(bundle() / "tessaly"), "new program");
    EXPECT_EQ(read_file(bundle() / "lib" / "deep" / "data.bin"), std::string(100000, 'd'));
    EXPECT_FALSE(fs::exists(bundle() / "share")) << "the old bundle's files are gone";
    EXPECT_TRUE(fs::is_directory(bundle() / "empty"));
    ASSERT_TRUE(fs::is_symlink(bundle() / "data-link"));
    EXPECT_EQ(fs::read_symlink(bundle() / "data-link"), "lib/deep/data.bin");

    struct stat program { };
    stat((bundle() / "tessaly").c_str(), &program);
    EXPECT_EQ(program.st_mode & 07777, 0755u) << "set-id bits are dropped, the rest kept";
    struct stat data { };
    stat((bundle() / "lib" / "deep" / "data.bin").c_str(), &data);
    EXPECT_EQ(data.st_mode & 07777, 0600u);
    EXPECT_LT(
        std::chrono::abs(fs::last_write_time(bundle() / "lib" / "deep" / "data.bin") - then), std::chrono::seconds(2));
    struct stat top { };
    stat(bundle().c_str(), &top);
    EXPECT_EQ(top.st_mode & 07777, 0750u) << "the bundle takes the archive's top folder's mode";

    EXPECT_TRUE(fs::is_empty(temp())) << "both temporary directories are removed";
    EXPECT_EQ(apps.entries().size(), 2u) << "nothing is left beside the bundle";
}

TEST_F(InstallTest, HostileOrBrokenArchivesLeaveTheBundleUntouched)
{
    auto outside = apps.path() / "outside";
    fs::create_directories(outside);
    auto good = build_tar_gz({ { "Top/", Kind::Directory, "", 0755 }, { "Top/tessaly", Kind::File, "new" } });
    std::vector<TarEntry> many;
    for (int i = 0; i < 1100; ++i)
        many.push_back({ "Top/f" + std::to_string(i), Kind::File, "x" });

    struct Case {
        std::string name;
        update::Bytes archive;
        std::string error_part;
    } cases[] = {
        { "parent directory", build_tar_gz({ { "Top/../../outside/evil", Kind::File, "evil" } }),
            "leaves the extraction" },
        { "absolute path", build_tar_gz({ { "/tmp/evil-absolute", Kind::File, "evil" } }), "leaves the extraction" },
        { "write through a symlink",
            build_tar_gz({ { "Top/link", Kind::Symlink, outside.string() }, { "Top/link/evil", Kind::File, "evil" } }),
            "" },
        { "symlink then a file over it",
            build_tar_gz({ { "Top/dir", Kind::Symlink, outside.string() }, { "Top/dir/../x", Kind::File, "evil" } }),
            "leaves the extraction" },
        { "hard link to a file outside", build_tar_gz({ { "Top/hard", Kind::Hardlink, "Top/../../outside/target" } }),
            "leaves the extraction" },
        { "device file", build_tar_gz({ { "Top/null", Kind::CharacterDevice, "" } }), "not a file, directory or link" },
        { "too many entries", build_tar_gz(many), "more than 1000 entries" },
        { "too many bytes", build_tar_gz({ { "Top/big", Kind::File, std::string(11 << 20, 'b') } }),
            "more than 10485760 bytes" },
        { "truncated gzip", update::Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)),
            "" },
        { "not gzip", update::Bytes { 'P', 'K', 3, 4, 0, 0, 0, 0 }, "" },
        { "empty", update::Bytes {}, "" },
    };
    write_file(outside / "target", "outside data");
    for (const auto& c : cases) {
        auto installed = update::install_archive(c.archive, options());
        ASSERT_FALSE(installed) << c.name;
        EXPECT_NE(installed.error().message().find(c.error_part), std::string::npos)
            << c.name << ": " << installed.error().message();
        expect_old_bundle_and_clean_temp(c.name);
        EXPECT_EQ(std::vector<std::string> { "target" }, ScratchDirectory::entries_of(outside)) << c.name;
    }
    EXPECT_FALSE(fs::exists("/tmp/evil-absolute"));

    // A file over a link is written in the link's place, never through it.
    auto installed = update::install_archive(
        build_tar_gz(
            { { "Top/link", Kind::Symlink, (outside / "target").string() }, { "Top/link", Kind::File, "evil" } }),
        options());
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(read_file(bundle() / "link"), "evil");
    EXPECT_FALSE(fs::is_symlink(bundle() / "link"));
    EXPECT_EQ(read_file(outside / "target"), "outside data");
}

TEST_F(InstallTest, ABundleWithoutItsExecutableIsRefusedBeforeAnythingMoves)
{
    auto with_program = [](TarEntry program) {
        return build_tar_gz(
            { { "Top/", Kind::Directory, "", 0755 }, { "Top/share/new.txt", Kind::File, "new data" }, program });
    };
    struct Case {
        std::string name;
        update::Bytes archive;
        bool accepted;
    } cases[] = {
        { "no program at all",
            build_tar_gz({ { "Top/", Kind::Directory, "", 0755 }, { "Top/share/new.txt", Kind::File, "new" } }),
            false },
        { "under another name", with_program({ "Top/tessaly-1.0.14", Kind::File, "new program", 0755 }), false },
        { "not executable", with_program({ "Top/tessaly", Kind::File, "new program", 0644 }), false },
        { "a folder", with_program({ "Top/tessaly/", Kind::Directory, "", 0755 }), false },
        { "a link to a program", with_program({ "Top/tessaly", Kind::Symlink, "/bin/true", 0777 }), false },
        { "one level too deep", with_program({ "Top/bin/tessaly", Kind::File, "new program", 0755 }), false },
        { "an executable file", with_program({ "Top/tessaly", Kind::File, "new program", 0755 }), true },
    };
    auto with_executable = options();
    with_executable.executable = "tessaly";
    for (const auto& c : cases) {
        auto installed = update::install_archive(c.archive, with_executable);
        if (c.accepted) {
            ASSERT_TRUE(installed) << c.name << ": " << installed.error().message();
            EXPECT_EQ(read_file(bundle() / "tessaly"), "new program");
            EXPECT_EQ(read_file(bundle() / "share" / "new.txt"), "new data");
            continue;
        }
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error().message(), "the update holds no executable file `tessaly`") << c.name;
        expect_old_bundle_and_clean_temp(c.name);
        EXPECT_EQ(ScratchDirectory::entries_of(bundle()), (std::vector<std::string> { "share", "tessaly" })) << c.name;
    }
}

// The program may be ended in the middle of an install (it waits for its
// tasks only so long): at no moment may the bundle be missing.
TEST_F(InstallTest, TheBundleIsNeverMissingWhileItIsReplaced)
{
    fs::create_directories(apps / "a");
    fs::create_directories(apps / "b");
    if (renameat2(AT_FDCWD, (apps / "a").c_str(), AT_FDCWD, (apps / "b").c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "the file system cannot swap two folders in one step: " << std::strerror(errno);
    fs::remove(apps / "a");
    fs::remove(apps / "b");
    auto archive = [](const std::string& program) {
        return build_tar_gz({ { "Top/", Kind::Directory, "", 0755 }, { "Top/tessaly", Kind::File, program } });
    };
    const std::vector<update::Bytes> releases { archive("first"), archive("second") };
    auto executable = bundle() / "tessaly";

    std::atomic<long> looks { 0 };
    std::atomic<long> misses { 0 };
    std::jthread watcher([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            struct stat info { };
            if (lstat(executable.c_str(), &info) != 0)
                ++misses;
            ++looks;
        }
    });
    for (int round = 0; round < 50; ++round) {
        auto installed = update::install_archive(releases[round % 2], options());
        ASSERT_TRUE(installed) << installed.error().message();
    }
    watcher.request_stop();
    watcher.join();

    EXPECT_EQ(misses, 0) << "of " << looks << " looks";
    EXPECT_EQ(read_file(executable), "second");
    EXPECT_TRUE(fs::is_empty(temp()));
}

TEST_F(InstallTest, AMissingBundleFailsWithTheFileSystemsText)
{
    fs::remove_all(bundle());
    auto installed = update::install_archive(
        build_tar_gz({ { "Top/", Kind::Directory, "", 0755 }, { "Top/tessaly", Kind::File, "new" } }), options());
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message().find("No such file or directory"), std::string::npos)
        << installed.error().message();
    EXPECT_TRUE(fs::is_empty(temp()));
    EXPECT_FALSE(fs::exists(bundle()));
}

TEST(ShellQuote, EveryCharacterIsTakenLiterally)
{
    for (const std::string& text : { std::string("plain"), std::string("it's"), std::string("a \"b\" c"),
             std::string("$HOME `id` $(id) \\ ; && |"), std::string("'"), std::string(""), std::string("line\nbreak"),
             std::string("*?[a]") }) {
        ScratchDirectory out;
        auto file = out / "out";
        auto status = update::run_command(
            { "/bin/sh", "-c", "printf %s " + update::shell_quote(text) + " > " + update::shell_quote(file.string()) });
        ASSERT_TRUE(status);
        EXPECT_EQ(status.value(), 0);
        EXPECT_EQ(read_file(file), text);
    }
}

// Renames cannot cross file systems, so a bundle on another file system than
// the temporary directories takes the privileged way, as an unwritable
// folder would.
class PrivilegedInstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::is_directory("/dev/shm") || same_device("/dev/shm", fs::temp_directory_path()))
            GTEST_SKIP() << "needs /dev/shm on another file system than the temporary directory";
        temp = std::make_unique<ScratchDirectory>("/dev/shm");
    }

    static bool same_device(const fs::path& a, const fs::path& b)
    {
        struct stat first { };
        struct stat second { };
        return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
    }

    std::unique_ptr<ScratchDirectory> temp;
    ScratchDirectory apps;
};

TEST_F(PrivilegedInstallTest, ReplacesABundleWhosePathHasQuotesAndSpaces)
{
    auto bundle = apps.path() / "My \"Music\" Player's $HOME `x`";
    write_file(bundle / "tessaly", "old program");
    update::InstallOptions options;
    options.bundle_path = bundle.string();
    options.temp_directory = temp->path().string();
    options.limits = { 100, 1 << 20 };
    std::vector<std::string> ran;
    // Runs the command as the administrator would, without asking for rights.
    options.run_privileged = [&](const std::vector<std::string>& argv) {
        ran = argv;
        auto status = update::run_command(argv);
        return status && status.value() == 0;
    };
    auto installed = update::install_archive(
        build_tar_gz({ { "Top/", Kind::Directory, "", 0755 }, { "Top/tessaly", Kind::File, "new program" } }), options);
    ASSERT_TRUE(installed) << installed.error().message();
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0], "/bin/sh");
    EXPECT_EQ(read_file(bundle / "tessaly"), "new program");
    EXPECT_EQ(apps.entries(), std::vector<std::string> { bundle.filename().string() });
    EXPECT_TRUE(fs::is_empty(temp->path()));
}

TEST_F(PrivilegedInstallTest, ARefusedPromptKeepsTheOldBundle)
{
    auto bundle = apps.path() / "Tessaly";
    write_file(bundle / "tessaly", "old program");
    update::InstallOptions options;
    options.bundle_path = bundle.string();
    options.temp_directory = temp->path().string();
    options.limits = { 100, 1 << 20 };
    options.run_privileged = [](const std::vector<std::string>&) { return false; };
    auto installed = update::install_archive(
        build_tar_gz({ { "Top/", Kind::Directory, "", 0755 }, { "Top/tessaly", Kind::File, "new program" } }), options);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "Failed to move the new app into place");
    EXPECT_EQ(read_file(bundle / "tessaly"), "old program");
    EXPECT_TRUE(fs::is_empty(temp->path()));
}

}
}
