/*
 * Starts a program directly, without a shell, so arguments reach it unexpanded, then blocks with
 * no time limit until it ends.
 */
#include "update/run_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tessaly::update {

shell::Result<int> run_command(const std::vector<std::string>& argv)
{
    // argv.front() below needs at least one element.
    if (argv.empty())
        return shell::Error("no command to run");
    std::vector<char*> arguments;
    for (const auto& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = 0;
    if (int error = posix_spawnp(&pid, argv.front().c_str(), nullptr, nullptr, arguments.data(), environ); error != 0)
        return shell::Error("cannot start " + argv.front() + ": " + std::strerror(error));
    int status = 0;
    // Retries when a signal interrupts the wait, so the child is still reaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return shell::Error("cannot wait for " + argv.front() + ": " + std::strerror(errno));
    }
    // A child killed by a signal has no exit status to return.
    if (!WIFEXITED(status))
        return shell::Error(argv.front() + " did not finish normally");
    return WEXITSTATUS(status);
}

}
