/*
 * Looks up the running program through Linux's /proc and launches executables without waiting for
 * them.
 */
#include "shell/process.h"

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace tessaly::shell {

Result<std::string> current_executable()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return Error("cannot find the running executable: " + error.message());
    return path.string();
}

std::vector<std::string> process_arguments()
{
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    // A file that cannot be opened leaves this empty, so the caller gets an empty list rather than
    // an error.
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start < all.size()) {
        // A NUL ends each argument: "app\0\0-x\0" gives "app", an empty argument and "-x".
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

Result<void> spawn_detached(const std::string& executable, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // The pointers borrow from the caller's strings, which outlive the spawn call. The executable
    // is not added here, so the caller supplies argv[0] itself.
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value, not errno.
    int error = posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0)
        return Error("cannot start " + executable + ": " + std::strerror(error));
    return {};
}

}
