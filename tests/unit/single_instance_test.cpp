/*
 * Checks how a second launch passes its directory and arguments to the instance already running.
 * The message tests cover the text format both ways, including malformed input. The socket tests
 * use real Unix sockets in a scratch directory: `listen` claims the path as first instance,
 * further claims or raw clients connect to it, and a callback collects the decoded launches under
 * a mutex. Since launches arrive on the listener's side, tests read them through `wait_for`, which
 * also serves to show that nothing came.
 */
#include "app/single_instance_message.h"
#include "app/single_instance_socket.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tessaly {

namespace app {

// googletest finds this by the namespace of its argument, so it has to stay in `app` beside
// `SecondLaunch`. Arguments above 40 bytes are cut to keep failure messages readable.
void PrintTo(const SecondLaunch& launch, std::ostream* out)
{
    *out << "{ \"" << launch.working_directory << "\", [";
    for (const auto& argument : launch.arguments)
        *out << " \"" << (argument.size() > 40 ? argument.substr(0, 40) + "..." : argument) << "\"";
    *out << " ] }";
}

}

namespace {

using app::Claim;
using app::SecondLaunch;
using namespace std::string_literals;
using namespace std::chrono_literals;

TEST(SingleInstanceSocketPath, ReplacesEveryDotAndDashWithAnUnderscore)
{
    struct Case {
        std::string identifier;
        std::string path;
    };
    // Replacement is one for one and runs are not merged: `a..b--c.-d` becomes `a__b__c__d`.
    const Case cases[] = {
        { "app.tessaly.player", "/tmp/app_tessaly_player_si.sock" },
        { "com.example-co.my-app", "/tmp/com_example_co_my_app_si.sock" },
        { "a..b--c.-d", "/tmp/a__b__c__d_si.sock" },
        { "plain", "/tmp/plain_si.sock" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::single_instance_socket_path(c.identifier), c.path) << c.identifier;
}

TEST(SecondLaunchMessage, PutsTheDirectoryTwoZeroBytesAndTheArgumentsInOrder)
{
    // The `s` suffix is needed in these tests because the text holds zero bytes; a plain literal
    // would end at the first one. A single zero byte separates the arguments and none follows the
    // last.
    EXPECT_EQ(app::encode_second_launch({ "/home/u", { "/usr/bin/tessaly", "tessaly://a", "b" } }),
        "/home/u\0\0/usr/bin/tessaly\0tessaly://a\0b"s);
    EXPECT_EQ(app::encode_second_launch({ "", { "tessaly" } }), "\0\0tessaly"s);
    // A directory that is not UTF-8 is sent as the empty text.
    EXPECT_EQ(app::encode_second_launch({ "/tmp/\xff", { "tessaly" } }), "\0\0tessaly"s);
}

TEST(SecondLaunchMessage, ReadsWellFormedAndMalformedMessages)
{
    struct Case {
        std::string what;
        std::string message;
        std::optional<SecondLaunch> launch;
    };
    // The first double zero byte ends the directory and the rest is split at single ones, so
    // `/d\0\0\0a` gives an empty argument and then `a`. An empty rest is one empty argument, not
    // none. Without the pair the whole text is dropped and a launch with empty directory and
    // argument remains. Invalid UTF-8 on either side refuses the message: `\xc0\xaf` is a two-byte
    // form of `/`, `\xed\xa0\x80` would be U+D800 and `\xf4\x90\x80\x80` U+110000.
    const Case cases[] = {
        { "directory and two arguments", "/home/u\0\0tessaly\0tessaly://x"s,
            SecondLaunch { "/home/u", { "tessaly", "tessaly://x" } } },
        { "program path only", "/\0\0tessaly"s, SecondLaunch { "/", { "tessaly" } } },
        { "empty directory", "\0\0tessaly\0a"s, SecondLaunch { "", { "tessaly", "a" } } },
        { "empty arguments inside the list", "/\0\0tessaly\0\0b"s, SecondLaunch { "/", { "tessaly", "", "b" } } },
        { "an empty last argument", "/\0\0tessaly\0"s, SecondLaunch { "/", { "tessaly", "" } } },
        { "nothing after the separator", "/d\0\0"s, SecondLaunch { "/d", { "" } } },
        { "only the separator", "\0\0"s, SecondLaunch { "", { "" } } },
        { "the first pair splits", "/d\0\0\0a"s, SecondLaunch { "/d", { "", "a" } } },
        { "no double zero byte", "/home/u\0tessaly\0x"s, SecondLaunch { "", { "" } } },
        { "no zero byte at all", "tessaly://x"s, SecondLaunch { "", { "" } } },
        { "empty message", "", SecondLaunch { "", { "" } } },
        { "non-ASCII text", "/h/ü\0\0t\0€ 🎵"s, SecondLaunch { "/h/ü", { "t", "€ 🎵" } } },
        { "invalid byte", "/\0\0tessaly\0\xff"s, std::nullopt },
        { "truncated sequence", "/\0\0tessaly\0\xe2\x82"s, std::nullopt },
        { "overlong form", "/\0\0tessaly\0\xc0\xaf"s, std::nullopt },
        { "surrogate", "/\0\0tessaly\0\xed\xa0\x80"s, std::nullopt },
        { "above U+10FFFF", "/\0\0tessaly\0\xf4\x90\x80\x80"s, std::nullopt },
        { "invalid directory", "/\xfe\0\0tessaly"s, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::decode_second_launch(c.message), c.launch) << c.what;
}

TEST(SecondLaunchMessage, SurvivesARoundTrip)
{
    // Spaces, quotes, a backslash, a newline and an empty argument must come back unchanged, as
    // only zero bytes have a meaning in the message.
    SecondLaunch launch { "/w d", { "/opt/tessaly", "tessaly://x?a=\"1\"\\\n", "", "more" } };
    EXPECT_EQ(app::decode_second_launch(app::encode_second_launch(launch)), launch);
}

// A socket path in a directory of the test's own.
class SingleInstanceSocket : public ::testing::Test {
protected:
    void SetUp() override { path = directory + "/si.sock"; }
    // The callback uses the fixture's mutex, condition and list, so the listener has to go while
    // they still exist.
    void TearDown() override { listener.reset(); }

    // Claims the path as a first instance and collects what arrives.
    void listen()
    {
        // The first instance has nobody to send to, so the text of its message does not matter.
        auto claim = app::claim_single_instance(path, "unused");
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_EQ(claim.outcome, Claim::Outcome::Listening) << claim.reason;
        listener = std::make_unique<app::SingleInstanceListener>(path, std::move(claim.socket), [this](SecondLaunch l) {
            std::lock_guard lock(mutex);
            received.push_back(std::move(l));
            arrived.notify_all();
        });
    }

    // What arrived once `count` launches are in, or after a while.
    std::vector<SecondLaunch> wait_for(std::size_t count, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(mutex);
        // The condition is checked before the first wait, so launches that arrived earlier count.
        // On a timeout the list is returned as it stands; with a short timeout a test can
        // therefore check that it stayed empty.
        arrived.wait_for(lock, timeout, [&] { return received.size() >= count; });
        return received;
    }

    // A raw client: connects, writes, and closes unless told to stay.
    int connect_raw()
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and its last byte is never written, so the path stays
        // terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // `ASSERT_EQ` cannot be used in a function that returns a value. The caller owns the
        // descriptor and has to close it.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
        return fd;
    }
    void send_raw(const std::string& message)
    {
        int fd = connect_raw();
        EXPECT_EQ(write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
        // A message carries no length, so closing the connection is what marks its end.
        close(fd);
    }

    // A Unix socket address has little room for a path, 108 bytes on Linux, so the directory is
    // made right under `/tmp`. It must be declared before `directory`, which reads it.
    testing::ScratchDirectory scratch { "/tmp" };
    const std::string directory = scratch.path().string();
    std::string path;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<SecondLaunch> received;
    std::unique_ptr<app::SingleInstanceListener> listener;
};

TEST_F(SingleInstanceSocket, TheFirstClaimListensOnASocketOnlyItsOwnerMayUse)
{
    listen();
    struct stat info { };
    // `lstat` looks at the file itself, so a link to a socket would not pass.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());
}

TEST_F(SingleInstanceSocket, ASecondClaimHandsItsMessageOverAndTheListenerDecodesIt)
{
    listen();
    SecondLaunch launch { "/home/u", { "/usr/bin/tessaly", "tessaly://play/1", "ignored" } };
    auto second = app::claim_single_instance(path, app::encode_second_launch(launch));
    EXPECT_EQ(second.outcome, Claim::Outcome::HandedOver) << second.reason;
    // A hand-over tells that the message was sent, not that the listener has decoded it, hence the
    // wait.
    EXPECT_EQ(wait_for(1), std::vector<SecondLaunch> { launch });
}

TEST_F(SingleInstanceSocket, AStaleSocketIsTakenOver)
{
    {
        // Bound and closed without removing the file, as a killed instance leaves it.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // Binding creates the socket file and closing the descriptor leaves it behind. Nobody
        // listens on it, which is how the next claim can tell it from a live instance.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(fd);
    }
    listen();
    // Shows that the path now leads to the new listener and not just that the claim succeeded.
    send_raw("/\0\0tessaly\0after"s);
    EXPECT_EQ(wait_for(1), (std::vector<SecondLaunch> { { "/", { "tessaly", "after" } } }));
}

TEST_F(SingleInstanceSocket, AnythingButAnOwnSocketAtThePathIsLeftAloneAndGivesNoGuard)
{
    // A regular file.
    {
        std::ofstream(path) << "keep me";
        auto claim = app::claim_single_instance(path, "message");
        EXPECT_EQ(claim.outcome, Claim::Outcome::Independent);
        std::ifstream file(path);
        std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The content is compared as well, since a file replaced by another one would still exist.
        EXPECT_EQ(content, "keep me");
        std::filesystem::remove(path);
    }
    // A symbolic link to a socket of ours that listens: never followed.
    {
        auto target = directory + "/target.sock";
        auto real_path = path;
        // `listen` works on `path`, so the member points to the target for that one call. It is
        // set back before the link is made at the usual place.
        path = target;
        listen();
        path = real_path;
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        auto claim = app::claim_single_instance(path, "/\0\0tessaly\0through-link"s);
        EXPECT_EQ(claim.outcome, Claim::Outcome::Independent);
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        // That nothing arrives can only be seen by waiting for a while, so this check costs the
        // full 300 ms.
        EXPECT_TRUE(wait_for(1, 300ms).empty());
        // The listener bound the target, so its clean-up must not touch the link that leads there.
        listener.reset();
        EXPECT_TRUE(std::filesystem::is_symlink(path));
    }
}

TEST_F(SingleInstanceSocket, ASocketOfAnotherUserIsNeitherUsedNorRemoved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    listen();
    // Changes the owner of the file while its listener keeps running. The claim would find a
    // working socket, so the owner alone must make it stay independent.
    ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
    auto claim = app::claim_single_instance(path, "/\0\0tessaly\0x"s);
    EXPECT_EQ(claim.outcome, Claim::Outcome::Independent);
    EXPECT_TRUE(wait_for(1, 300ms).empty());
    // The listener does not remove what is no longer its own user's.
    listener.reset();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
}

TEST_F(SingleInstanceSocket, TheListenerRemovesOnlyTheSocketItBound)
{
    listen();
    listener.reset();
    // `symlink_status` does not follow links, so a dangling link left at the path would be noticed
    // too.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));

    listen();
    // Someone replaced the file: it is not ours to remove any more.
    std::filesystem::remove(path);
    // A different file now has the same name. The listener has to check what lies at the path
    // before it removes it; going by the name would delete this file.
    std::ofstream(path) << "new";
    listener.reset();
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(SingleInstanceSocket, BadClientsNeitherStopNorBlockTheNextLaunch)
{
    listen();
    // Connects and never writes nor closes; then one that writes half and stays.
    int silent = connect_raw();
    int half = connect_raw();
    // Three bytes, a directory and the separator, would be a valid message if the connection
    // closed here. As it stays open, the listener must go on waiting.
    ASSERT_EQ(write(half, "/\0\0", 3), 3);
    // A message without the double zero byte, invalid UTF-8, an empty one and
    // one above the bound.
    send_raw("no separator"s);
    send_raw("/\0\0tessaly\0\xff"s);
    send_raw("");
    int huge = connect_raw();
    // Sending blocks once the listener stops reading, so it gets a thread of its own and the good
    // launch below can go out meanwhile.
    std::thread writer([huge] {
        std::string chunk(64 * 1024, 'x');
        std::size_t written = 0;
        // Ends when the listener drops the connection, or after the bound.
        while (written <= app::max_second_launch_message + chunk.size()) {
            // `MSG_NOSIGNAL` turns a dropped connection into an error return; without it SIGPIPE
            // would end the test program.
            auto n = send(huge, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        close(huge);
    });
    auto started = std::chrono::steady_clock::now();
    send_raw("/\0\0tessaly\0good"s);
    // Three launches are expected from five closed or oversized clients: the message without a
    // separator, the empty one and the good one. Invalid UTF-8 and the oversized message give
    // none. The wait is longer than the limit checked below, so a slow listener fails on the time
    // and not on an incomplete list.
    auto launches = wait_for(3, 3 * app::second_launch_read_timeout + 5s);
    auto waited = std::chrono::steady_clock::now() - started;
    writer.join();

    // The stalled clients delayed nothing; the malformed message and the
    // empty one still arrived as focus-only launches.
    const std::vector<SecondLaunch> expected = {
        { "", { "" } },
        { "", { "" } },
        { "/", { "tessaly", "good" } },
    };
    EXPECT_EQ(launches, expected);
    // Less than one read timeout means that the good launch did not have to wait until a stalled
    // client was given up.
    EXPECT_LT(waited, app::second_launch_read_timeout);

    // The stalled clients are dropped once their time is up.
    for (int stalled : { silent, half }) {
        pollfd hung_up { stalled, POLLIN, 0 };
        // A closed connection counts as readable, so `poll` returns 1 when the listener hangs up;
        // the read of zero bytes then tells the end of the stream from data.
        EXPECT_EQ(poll(&hung_up, 1, static_cast<int>((app::second_launch_read_timeout + 5s).count())), 1);
        char byte;
        EXPECT_EQ(read(stalled, &byte, 1), 0);
        close(stalled);
    }
    // The clients must not be dropped early either. The clock was started after they connected, so
    // their time may end slightly before a full timeout on it, which the 100 ms allow for.
    EXPECT_GE(std::chrono::steady_clock::now() - started, app::second_launch_read_timeout - 100ms);
}

// Clients and listener share this process, so the count in `/proc/self/fd` takes in both ends of a
// connection.
std::size_t open_descriptors()
{
    return testing::ScratchDirectory::entries_of("/proc/self/fd").size();
}

TEST_F(SingleInstanceSocket, AFloodOfSilentClientsDelaysNoLaunchAndHoldsFewDescriptors)
{
    listen();
    // Counted after `listen`, so the listener's own descriptors belong to the base and do not use
    // up the allowance checked below.
    auto before = open_descriptors();
    constexpr std::size_t silent_count = 300;
    std::vector<int> silent;
    for (std::size_t i = 0; i < silent_count; ++i)
        silent.push_back(connect_raw());
    auto started = std::chrono::steady_clock::now();
    send_raw("/\0\0tessaly\0tessaly://after-the-flood"s);
    auto launches = wait_for(1);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].arguments.at(1), "tessaly://after-the-flood");
    // The silent clients are still open at this point, so the launch has to get past them rather
    // than follow their end.
    EXPECT_LT(waited, 1s);
    // The clients' own ends, and at most the bound of the listener's.
    EXPECT_LE(open_descriptors(), before + silent_count + app::max_open_second_launches);
    for (int fd : silent)
        close(fd);
}

TEST_F(SingleInstanceSocket, ManyClientsAtOnceAllArrive)
{
    listen();
    constexpr int count = 40;
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i) {
        // The index is captured by value, because the loop changes it while the threads run.
        clients.emplace_back([this, i] {
            // The number is joined on at run time. Written inside the literal, a digit after `\0`
            // would be read as part of the octal escape.
            auto claim = app::claim_single_instance(path, "/\0\0t\0"s + std::to_string(i));
            EXPECT_EQ(claim.outcome, Claim::Outcome::HandedOver) << claim.reason;
        });
    }
    for (auto& client : clients)
        client.join();
    auto launches = wait_for(count);
    ASSERT_EQ(launches.size(), static_cast<std::size_t>(count));
    // Arrival order is not fixed, so each launch marks its own number. With exactly 40 launches
    // and 40 marks, none was lost and none came twice.
    std::vector<bool> seen(count);
    for (const auto& launch : launches)
        seen[static_cast<std::size_t>(std::stoi(launch.arguments.at(1)))] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), count);
}

TEST_F(SingleInstanceSocket, AReceiverThatThrowsDoesNotEndTheListener)
{
    // Claimed by hand, as `listen` would install the collecting callback and this test needs one
    // that throws.
    auto claim = app::claim_single_instance(path, "");
    ASSERT_EQ(claim.outcome, Claim::Outcome::Listening);
    int calls = 0;
    std::mutex calls_mutex;
    std::condition_variable called;
    listener = std::make_unique<app::SingleInstanceListener>(path, std::move(claim.socket), [&](SecondLaunch) {
        std::lock_guard lock(calls_mutex);
        // Counted and announced before the throw, which then releases the lock on its way out.
        ++calls;
        called.notify_all();
        throw std::runtime_error("broken");
    });
    send_raw("/\0\0a"s);
    send_raw("/\0\0b"s);
    std::unique_lock lock(calls_mutex);
    // The second call is the proof: it can come only if the listener went on after the first
    // exception.
    EXPECT_TRUE(called.wait_for(lock, 10s, [&] { return calls == 2; }));
}

}
}
