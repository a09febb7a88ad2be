/*
 * Checks what a process knows about itself and how it starts another one that it does not wait
 * for. The started shell reports back through a file in a scratch folder.
 */
#include "scratch_directory.h"
#include "shell/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tessaly {
namespace {

TEST(Process, KnowsItsOwnExecutableAndArguments)
{
    auto executable = shell::current_executable();
    ASSERT_TRUE(executable.ok());
    // Compares only the start of the name, so a suffix after it is allowed.
    EXPECT_EQ(std::filesystem::path(executable.value()).filename().string().rfind("tessaly_unit_tests", 0), 0u);
    auto arguments = shell::process_arguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments[0].find("tessaly_unit_tests"), std::string::npos);
}

TEST(Process, StartsAnIndependentProcessWithTheArgumentsAsGiven)
{
    testing::ScratchDirectory dir;
    // This path reaches the script as $0 and the texts after it as $@. The script writes beside it
    // and renames, so the file exists only once it is complete.
    auto out = dir / "args";
    // Arguments with spaces and quotes arrive unchanged: there is no shell in between.
    auto spawned = shell::spawn_detached("/bin/sh",
        { "sh", "-c", "printf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", out.string(), "a b", "\"q\"" });
    ASSERT_TRUE(spawned.ok()) << spawned.error().message();
    // Waits at most two seconds; if no file appears, the text stays empty and the comparison
    // fails.
    for (int i = 0; i < 100 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream file(out);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "a b|\"q\"|");
}

TEST(Process, AMissingExecutableIsAnError)
{
    auto spawned = shell::spawn_detached("/nonexistent/tessaly", { "tessaly" });
    ASSERT_FALSE(spawned.ok());
    // The message must name the path that could not be started.
    EXPECT_NE(spawned.error().message().find("/nonexistent/tessaly"), std::string::npos);
}

}
}
