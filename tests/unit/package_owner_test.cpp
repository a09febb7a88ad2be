#include "update/package_owner.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDirectory;

// Answers from a table and remembers what it was asked.
class TablePackageQuery final : public update::PackageQuery {
public:
    // A path missing from the table counts as not owned rather than as a failure.
    std::map<std::string, shell::Result<bool>> answers;
    // Mutable because the interface's owns is const, yet each call has to be recorded.
    mutable std::vector<std::string> asked;

    shell::Result<bool> owns(const std::string& path) const override
    {
        // Recorded before the lookup, so paths without an entry are remembered too.
        asked.push_back(path);
        if (auto found = answers.find(path); found != answers.end())
            return found->second;
        return false;
    }
};

TEST(InstalledByPackage, AsksThePackageDatabaseAboutTheExecutableItself)
{
    TablePackageQuery query;
    query.answers.emplace("/opt/tessaly/tessaly", true);
    query.answers.emplace("/opt/broken/tessaly", shell::Error("dpkg-query failed with status 2"));

    auto owned = update::installed_by_package("/opt/tessaly/tessaly", query);
    ASSERT_TRUE(owned);
    EXPECT_TRUE(owned.value());

    // Not in the table, so this takes the plain false path; the broken one below must hand its
    // error on with the message unchanged.
    auto unowned = update::installed_by_package("/home/u/Tessaly/tessaly", query);
    ASSERT_TRUE(unowned);
    EXPECT_FALSE(unowned.value());

    auto failed = update::installed_by_package("/opt/broken/tessaly", query);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "dpkg-query failed with status 2");

    EXPECT_EQ(query.asked,
        (std::vector<std::string> { "/opt/tessaly/tessaly", "/home/u/Tessaly/tessaly", "/opt/broken/tessaly" }));
}

TEST(InstalledByPackage, APathThatIsNotAbsoluteIsNotAskedAbout)
{
    // dpkg-query would read a relative name as "any path containing it".
    TablePackageQuery query;
    // The table would say yes to this name, so a false answer shows that the query was passed
    // over; the empty record at the end confirms it for all three paths.
    query.answers.emplace("tessaly", true);
    for (const std::string path : { "", "tessaly", "./tessaly" }) {
        auto owned = update::installed_by_package(path, query);
        ASSERT_TRUE(owned) << path;
        EXPECT_FALSE(owned.value()) << path;
    }
    EXPECT_TRUE(query.asked.empty());
}

TEST(DpkgPattern, WildcardsAndBackslashesAreTakenLiterally)
{
    const std::pair<std::string, std::string> cases[] = {
        { "/opt/tessaly/tessaly", "/opt/tessaly/tessaly" },
        { "/home/u/a*b/tessaly", "/home/u/a\\*b/tessaly" },
        { "/home/u/[x]?/t", "/home/u/\\[x\\]\\?/t" },
        { "/home/u/back\\slash", "/home/u/back\\\\slash" },
        { "/home/u/it's \"here\"/t", "/home/u/it's \"here\"/t" },
    };
    for (const auto& [path, pattern] : cases)
        EXPECT_EQ(update::dpkg_literal_pattern(path), pattern) << path;
}

TEST(DpkgOutput, OnlyAnOwnerLineForThePathItselfCounts)
{
    const std::string path = "/opt/tessaly/tessaly";
    // Pairs of output and whether it names an owner. An owner may carry an architecture, share its
    // line with others, or stand on a last line without a newline. The path must match to its end,
    // and an empty owner name does not count.
    const std::pair<std::string, bool> cases[] = {
        { "tessaly: /opt/tessaly/tessaly\n", true },
        { "tessaly:amd64: /opt/tessaly/tessaly\n", true },
        { "libfoo1:amd64, tessaly-data: /opt/tessaly/tessaly\n", true },
        { "other: /usr/bin\ntessaly: /opt/tessaly/tessaly", true },
        // A longer path that merely ends the same way.
        { "tessaly: /x/opt/tessaly/tessaly\n", false },
        { "tessaly: /opt/tessaly/tessaly.bak\n", false },
        // Diversion notes name the path but are no owners.
        { "diversion by foo from: /opt/tessaly/tessaly\n", false },
        { "local diversion from: /opt/tessaly/tessaly\n", false },
        { ": /opt/tessaly/tessaly\n", false },
        { "", false },
    };
    for (const auto& [output, listed] : cases)
        EXPECT_EQ(update::dpkg_output_lists(output, path), listed) << output;
}

// Puts a stand-in dpkg-query first on PATH for one test.
class FakeDpkgQuery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // PATH may be unset. The optional then stays empty, and TearDown removes the variable
        // instead of restoring an empty one.
        if (const char* path = std::getenv("PATH"))
            saved_path = path;
        setenv("PATH", (folder.path().string() + ":/usr/bin:/bin").c_str(), 1);
    }
    // The environment belongs to the whole process, so later tests would otherwise search a
    // deleted folder.
    void TearDown() override
    {
        if (saved_path)
            setenv("PATH", saved_path->c_str(), 1);
        else
            unsetenv("PATH");
    }
    // The stand-in writes its arguments, one a line, and then runs body.
    void install(const std::string& body)
    {
        auto script = folder / "dpkg-query";
        // Arguments and locale are written before the body runs, so they are on record even if the
        // body kills itself or hangs. Each run overwrites the files, so they tell of the latest
        // call only.
        testing::write_file(script,
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + (folder / "asked").string() + "'\n"
                + "printf '%s\\n' \"$LC_ALL\" > '" + (folder / "locale").string() + "'\n" + body + "\n");
        // Without the execute permission the script could not be started as a program.
        chmod(script.c_str(), 0755);
    }
    std::string asked() const { return testing::read_file(folder / "asked"); }

    ScratchDirectory folder;
    std::optional<std::string> saved_path;
};

TEST_F(FakeDpkgQuery, ItsExitStatusAndOutputDecide)
{
    struct Case {
        std::string body;
        // Empty means the query must fail with an error instead of answering.
        std::optional<bool> owned;
    };
    // Status 0 leaves the decision to the output, status 1 means nothing was found, and status 2
    // or death by a signal is an error. Reading an error as false would hide a broken database.
    const Case cases[] = {
        { "echo 'tessaly: /opt/tessaly/tessaly'; exit 0", true },
        // A search that found only a longer name containing the path.
        { "echo 'tessaly: /opt/tessaly/tessaly-helper'; exit 0", false },
        { "echo 'dpkg-query: no path found matching pattern' >&2; exit 1", false },
        { "echo 'dpkg-query: error: cannot read database' >&2; exit 2", std::nullopt },
        { "kill -9 $$", std::nullopt },
    };
    for (const auto& each : cases) {
        install(each.body);
        auto owned = update::DpkgQuery().owns("/opt/tessaly/tessaly");
        if (each.owned) {
            ASSERT_TRUE(owned) << each.body << ": " << owned.error().message();
            EXPECT_EQ(owned.value(), *each.owned) << each.body;
        } else {
            EXPECT_FALSE(owned) << each.body;
        }
        EXPECT_EQ(asked(), "-S\n/opt/tessaly/tessaly\n");
    }
    // The child runs with LC_ALL set to C, so the text that gets parsed does not depend on the
    // user's language.
    EXPECT_EQ(testing::read_file(folder / "locale"), "C\n");
}

TEST_F(FakeDpkgQuery, APathWithWildcardsIsAskedAboutLiterallyAndWithoutAShell)
{
    install("exit 1");
    // Full of shell syntax, but only the star is special to dpkg. It alone gains a backslash, and
    // the rest must arrive unchanged as one argument.
    const std::string path = "/home/u/$(touch pwned) *;'x'/tessaly";
    auto owned = update::DpkgQuery().owns(path);
    ASSERT_TRUE(owned);
    EXPECT_FALSE(owned.value());
    EXPECT_EQ(asked(), "-S\n/home/u/$(touch pwned) \\*;'x'/tessaly\n");
    // A shell would have run the touch and left this file in the working directory.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(FakeDpkgQuery, AQueryThatHangsIsEndedAtTheTimeLimit)
{
    // With exec the sleep takes the script's place, so ending the one process ends the wait and
    // leaves no child behind.
    install("exec sleep 30");
    auto started = std::chrono::steady_clock::now();
    auto owned = update::DpkgQuery(300ms).owns("/opt/tessaly/tessaly");
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(owned);
    EXPECT_EQ(owned.error().message(), "dpkg-query did not answer within 300 ms");
    // Wide enough for a slow machine, yet far below the 30 seconds that waiting for the sleep
    // would take.
    EXPECT_LT(took, 5s);
}

TEST_F(FakeDpkgQuery, AnEndlessAnswerIsRefused)
{
    // Each repeated line would count as an owner, so the error shows that the length limit
    // outweighs a match already received.
    install("exec yes 'tessaly: /opt/tessaly/tessaly'");
    auto owned = update::DpkgQuery().owns("/opt/tessaly/tessaly");
    ASSERT_FALSE(owned);
    EXPECT_EQ(owned.error().message(), "dpkg-query's answer is too long");
}

TEST_F(FakeDpkgQuery, WithoutDpkgQueryNothingIsOwned)
{
    // PATH now holds only the scratch folder, where nothing was installed. A missing dpkg-query
    // means no package can own the file, so the answer is false and not an error.
    setenv("PATH", folder.path().c_str(), 1);
    auto owned = update::DpkgQuery().owns("/opt/tessaly/tessaly");
    ASSERT_TRUE(owned) << owned.error().message();
    EXPECT_FALSE(owned.value());
}

// The real package database of the machine the tests run on (a Debian system).
TEST(DpkgQuery, TheRealDatabaseKnowsItsOwnProgramAndNotAScratchFile)
{
    auto owned = update::DpkgQuery().owns("/usr/bin/dpkg-query");
    ASSERT_TRUE(owned) << owned.error().message();
    EXPECT_TRUE(owned.value());

    ScratchDirectory folder;
    // The file exists but was put there by no package, so the database has to say no.
    testing::write_file(folder / "tessaly", "");
    auto unowned = update::DpkgQuery().owns((folder / "tessaly").string());
    ASSERT_TRUE(unowned) << unowned.error().message();
    EXPECT_FALSE(unowned.value());
}

}
}
