/*
 * Sends the app service's operations from a page in a running application and compares the whole
 * reply with the facts in the context or with what the shell's own functions return. Set-up starts
 * a fresh application for each fixture test and waits for its window, because call() goes through
 * the window labelled main. The BundleType test passes plain paths straight to bundle_type_for and
 * needs no application.
 */
#include "service_call.h"
#include "shell/app_service.h"
#include "shell/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace tessaly {
namespace {

using nlohmann::json;
using testing::rejected;
using testing::resolved;

class AppServiceTest : public testing::AppTest {
protected:
    void SetUp() override
    {
        auto context = testing::one_window_context();
        context.package = { "Tessaly Test", "4.5.6-beta.1", "app.tessaly.test" };
        start_app(testing::plain_builder, testing::allowing_everything(context));
        ASSERT_TRUE(running->ready());
    }

    json call(const std::string& operation)
    {
        // The argument is one the operations do not ask for; its presence must not change the
        // reply.
        return testing::page_call(*running, *platform, "main", "plugin:app|" + operation, R"({"ignored":1})");
    }
};

TEST_F(AppServiceTest, PackageFactsComeFromTheContext)
{
    EXPECT_EQ(call("version"), resolved("4.5.6-beta.1"));
    EXPECT_EQ(call("name"), resolved("Tessaly Test"));
    EXPECT_EQ(call("identifier"), resolved("app.tessaly.test"));
}

TEST_F(AppServiceTest, ShellVersionNamesTheShellAndItsReleaseNumber)
{
    auto reply = call("shell_version");
    ASSERT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["value"], shell::shell_version());
    // std::regex is avoided: GCC 12 warns inside it under the sanitizers.
    const std::string prefix = "tessaly-shell ";
    auto text = reply["value"].get<std::string>();
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    auto version = text.substr(prefix.size());
    // Together these conditions leave just three numbers joined by dots: 1.20.3 passes, while 1..3
    // also has two dots but fails the last one.
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << text;
    EXPECT_TRUE(!version.empty() && std::isdigit(static_cast<unsigned char>(version.front()))
        && std::isdigit(static_cast<unsigned char>(version.back()))
        && std::all_of(version.begin(), version.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; })
        && version.find("..") == std::string::npos)
        << text;
}

TEST_F(AppServiceTest, BundleTypeDescribesWhereTheRunningExecutableLives)
{
    auto executable = shell::current_executable();
    ASSERT_TRUE(executable.ok());
    // The application runs inside the test program, so the expected value is worked out from that
    // program's own path and holds wherever it was built.
    EXPECT_EQ(call("bundle_type"), resolved(shell::bundle_type_for(executable.value())));
}

TEST_F(AppServiceTest, ListenerOperationsAndUnknownOnesAreNotFound)
{
    // Names are case-sensitive, so Version is unknown although version exists. The empty name
    // leaves two spaces in the message, between Command and not found.
    for (const char* operation : { "register_listener", "remove_listener", "Version", "" })
        EXPECT_EQ(call(operation), rejected(std::string("Command ") + operation + " not found"));
}

TEST(BundleType, OnlyTheSystemsPackageAreaCountsAsADebianPackage)
{
    struct Case {
        const char* executable;
        const char* expected;
    };
    // Paths are judged after tidying: /usr//bin/./tessaly is in /usr/bin, while
    // /usr/bin/../local/bin leads to /usr/local, which is excluded. Whole folder names count from
    // the root, so /usrx and a usr folder in a home directory do not match.
    const Case cases[] = {
        { "/usr/bin/tessaly", "deb" },
        { "/usr/lib/tessaly/tessaly", "deb" },
        { "/usr//bin/./tessaly", "deb" },
        { "/usr/local/bin/tessaly", "raw" },
        { "/usr/bin/../local/bin/tessaly", "raw" },
        { "/opt/tessaly/tessaly", "raw" },
        { "/home/user/usr/bin/tessaly", "raw" },
        { "/usrx/bin/tessaly", "raw" },
        { "/work/build/src/tessaly", "raw" },
        { "", "raw" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::bundle_type_for(c.executable), c.expected) << c.executable;
}

}
}
