/*
 * Finds out whether a dpkg package lists a given file by running dpkg-query and reading its
 * answer. installed_by_package turns away paths that are not absolute, and DpkgQuery::owns escapes
 * the path into a pattern and passes it to run_bounded. That starts the child, collects its output
 * through a pipe under a deadline and reaps it. The exit status settles the clear cases; on
 * success the output is still searched for a line that names exactly this path.
 */
#include "update/package_owner.h"

#include "shell/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

extern char** environ;

namespace tessaly::update {

namespace package_owner_detail {

// Enough for every owner of one path; more is not dpkg-query's answer.
constexpr std::size_t max_output_bytes = 64 * 1024;

// Pairs init with destroy, so each early return in run_bounded releases the actions. Copying is
// deleted because two copies would destroy the same object.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

struct Finished {
    int exit_status = 0;
    std::string output;
};

// The child's status once it has ended; kills it first when asked to.
shell::Result<int> reap(pid_t pid, bool kill_first)
{
    // SIGKILL cannot be caught or ignored, so the wait below does not depend on the child's
    // cooperation.
    if (kill_first)
        ::kill(pid, SIGKILL);
    int status = 0;
    // A signal can interrupt the wait; giving up then would leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return shell::Error(std::string("cannot wait for dpkg-query: ") + std::strerror(errno));
    }
    return status;
}

// Runs the command with the C locale, standard output captured, standard
// error discarded; ends it when the time limit passes. No value when the
// program is not there.
shell::Result<std::optional<Finished>> run_bounded(
    const std::vector<std::string>& argv, std::chrono::milliseconds time_limit)
{
    int pipe_fds[2];
    // Close-on-exec keeps both original descriptors out of the started program. The copy that dup2
    // makes on standard output does not carry the flag and stays open there.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return shell::Error(std::string("cannot ask dpkg-query: ") + std::strerror(errno));
    shell::UniqueFd read_end(pipe_fds[0]);
    shell::UniqueFd write_end(pipe_fds[1]);

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // Inherited values are left out so that the LC_ALL added below is the only one; the output
        // is parsed as text and must not vary with the user's locale.
        if (!text.starts_with("LC_ALL=") && !text.starts_with("LANGUAGE="))
            environment.emplace_back(text);
    }
    environment.emplace_back("LC_ALL=C");
    // Pointers are taken only once `environment` is complete: a growing vector may move its
    // strings and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> arguments;
    for (const auto& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp returns the error number itself rather than setting errno.
    if (int error = ::posix_spawnp(&pid, argv.front().c_str(), actions.get(), nullptr, arguments.data(), envp.data());
        error != 0) {
        if (error == ENOENT)
            return std::optional<Finished>();
        return shell::Error("cannot start " + argv.front() + ": " + std::strerror(error));
    }
    // The parent's copy of the write end must go before reading starts; while it is open, read
    // never reports the end of the output and the loop would run into the deadline.
    write_end.reset();

    Finished finished;
    auto deadline = std::chrono::steady_clock::now() + time_limit;
    // The reaps below end a query that already failed: its error is the one reported.
    std::array<char, 4096> buffer {};
    for (;;) {
        // Recomputed on each pass, so interruptions and partial answers do not extend the limit:
        // with 10000 ms allowed and a chunk read after 4000, the next poll waits at most 6000.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            (void)reap(pid, true);
            return shell::Error(argv.front() + " did not answer within " + std::to_string(time_limit.count()) + " ms");
        }
        pollfd waiting { read_end.get(), POLLIN, 0 };
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            (void)reap(pid, true);
            return shell::Error(std::string("cannot read dpkg-query's answer: ") + std::strerror(errno));
        }
        // Back to the top, where the deadline check reports the timeout.
        if (ready == 0)
            continue;
        auto count = ::read(read_end.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            (void)reap(pid, true);
            return shell::Error(std::string("cannot read dpkg-query's answer: ") + std::strerror(errno));
        }
        if (count == 0)
            break;
        // Checked before appending, so the kept output never exceeds 65536 bytes: 65000 held plus
        // 4096 new is refused.
        if (finished.output.size() + static_cast<std::size_t>(count) > max_output_bytes) {
            (void)reap(pid, true);
            return shell::Error("dpkg-query's answer is too long");
        }
        finished.output.append(buffer.data(), static_cast<std::size_t>(count));
    }
    // Waiting comes after the output is drained, since a child blocked on a full pipe would never
    // exit.
    TRY(auto status, reap(pid, false));
    if (!WIFEXITED(status))
        return shell::Error(argv.front() + " did not finish normally");
    finished.exit_status = WEXITSTATUS(status);
    return std::optional<Finished>(std::move(finished));
}

// Tells owner lines from dpkg-query's other notes by their character set. "libc6:amd64, bash"
// passes, the colon allowing for an architecture; "diversion by dash from" fails at its first
// space.
bool is_package_name_list(std::string_view names)
{
    if (names.empty())
        return false;
    std::size_t start = 0;
    // `start` may equal the size: after "a, " it is 3, the name there is empty, and the list is
    // refused.
    while (start <= names.size()) {
        auto end = names.find(", ", start);
        auto name = names.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (name.empty())
            return false;
        for (char c : name) {
            bool allowed
                = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ':';
            if (!allowed)
                return false;
        }
        if (end == std::string_view::npos)
            return true;
        start = end + 2;
    }
    return false;
}

}

using package_owner_detail::Finished;

// Puts a backslash before each pattern character: /opt/a[1] becomes /opt/a\[1\].
std::string dpkg_literal_pattern(const std::string& path)
{
    // dpkg-query matches with fnmatch, where a backslash takes the next
    // character literally.
    std::string pattern;
    for (char c : path) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// For /usr/bin/app the suffix is ": /usr/bin/app". The line "app: /usr/bin/app" leaves "app", a
// valid name list; "app: /usr/bin/app-helper" does not end with the suffix.
bool dpkg_output_lists(const std::string& output, const std::string& path)
{
    std::istringstream lines(output);
    std::string line;
    const std::string suffix = ": " + path;
    while (std::getline(lines, line)) {
        // Diversion notes ("diversion by p from: /path") are not owners.
        if (line.size() > suffix.size() && line.ends_with(suffix)
            && package_owner_detail::is_package_name_list(
                std::string_view(line).substr(0, line.size() - suffix.size())))
            return true;
    }
    return false;
}

shell::Result<bool> DpkgQuery::owns(const std::string& path) const
{
    TRY(auto ran, package_owner_detail::run_bounded({ "dpkg-query", "-S", dpkg_literal_pattern(path) }, m_time_limit));
    if (!ran)
        return false;
    const Finished& finished = *ran;
    // 1 is "no package owns it"; anything else is dpkg-query failing.
    if (finished.exit_status == 1)
        return false;
    if (finished.exit_status != 0)
        return shell::Error("dpkg-query failed with status " + std::to_string(finished.exit_status));
    // Compares with the plain path, not the escaped pattern, because the output shows file names
    // unescaped.
    return dpkg_output_lists(finished.output, path);
}

shell::Result<bool> installed_by_package(const std::string& executable_path, const PackageQuery& query)
{
    // The empty test comes first because front() on an empty string is undefined.
    if (executable_path.empty() || executable_path.front() != '/')
        return false;
    return query.owns(executable_path);
}

}
