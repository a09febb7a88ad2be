/*
 * Checks cover art from the first bytes of an image to the queue that fetches it. The fetch tests
 * run real HTTP transfers against a local server and count its requests, which tells a cached
 * cover from a fetched one. The queue tests hand ArtworkQueue their own functions for starting
 * work, fetching and finishing, so the test decides when a fetch runs and when it ends.
 */
#include "dock/artwork.h"
#include "dock/artwork_queue.h"
#include "local_http_server.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <stop_token>
#include <thread>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// The signature and the header chunk of a 64x48 picture.
std::string png_of(const char* size)
{
    // The explicit lengths matter because both parts contain NUL bytes: 8 bytes of signature, 4 of
    // chunk length and 4 of chunk name make 16. Built from the bare literal, the string would end
    // at the first NUL, after the signature. `size` has to point to at least 8 bytes, the width
    // and then the height, both big-endian.
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string(size, 8) + "rest of a picture";
}
const std::string png = png_of("\0\0\0\x40\0\0\0\x30");
// 20000x20000: a small file that no desktop should be asked to decode.
const std::string huge_png = png_of("\0\0\x4e\x20\0\0\x4e\x20");

TEST(Artwork, ImageTypesAreKnownByTheirFirstBytes)
{
    struct Case {
        std::string bytes;
        std::optional<std::string_view> type;
    };
    // The two RIFF rows share their first four bytes, so the name at offset 8 has to decide
    // between them. A PNG signature cut off after four bytes and an empty body count as no image.
    // Rows with NUL bytes give their length, or the string would be cut short.
    const Case cases[] = {
        { png, "png" },
        { "\xFF\xD8\xFF\xE0 jfif", "jpeg" },
        { "GIF89a....", "gif" },
        { "GIF87a....", "gif" },
        { std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp" },
        // What a server may call an image but is none the desktop should read.
        { R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", std::nullopt },
        { "<?xml version=\"1.0\"?><svg/>", std::nullopt },
        { std::string(1024, '\0'), std::nullopt },
        { "<html>not found</html>", std::nullopt },
        { std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt },
        { "\x89PNG", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(dock::sniff_image_type(c.bytes), c.type) << c.bytes;
}

TEST(Artwork, HttpsFromAnywherePlainHttpOnlyFromTheAppOrigin)
{
    const char* app = "http://localhost:3000/";
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        { "https://images.example.com/a.png", true },
        { "HTTPS://Images.Example.com/a.png", true },
        { "http://localhost:3000/art/a.png", true },
        { "http://LOCALHOST:3000/art/a.png", true },
        { "http://localhost:3001/art/a.png", false },
        { "http://127.0.0.1:3000/art/a.png", false },
        { "http://images.example.com/a.png", false },
        { "file:///etc/hostname", false },
        { "data:image/png;base64,AA", false },
        { "ftp://x/a.png", false },
        { "https://", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(dock::artwork_address_allowed(c.url, app), c.allowed) << c.url;
    // A release's https app origin makes no plain http address acceptable.
    EXPECT_FALSE(dock::artwork_address_allowed("http://listen.example.com/a.png", "https://listen.example.com/"));
    // Port 80 is the default for http, so writing it out still names the same origin.
    EXPECT_TRUE(dock::artwork_address_allowed("http://listen.example.com:80/a.png", "http://listen.example.com/"));
}

mode_t artwork_mode(const std::filesystem::path& path)
{
    // Zeroed first, so a failed stat reports itself and then yields mode 0, which matches neither
    // of the modes expected below.
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask keeps setuid, setgid and the sticky bit besides the permissions, so a stray one of
    // these fails the comparison too.
    return info.st_mode & 07777;
}

// The steps build on each other in one folder: refused covers first, then 40 good ones to overflow
// the cache, then reads that show which stayed. The request totals at the end depend on the
// fetches before them.
TEST(Artwork, FetchedCoversArePrivateImagesAndOnlyTheRecentStay)
{
    testing::LocalHttpServer server;
    // Counts requests for the numbered covers, not for /svg and /huge. It is atomic because the
    // server answers while the test's own thread is busy in the fetch.
    std::atomic<int> requests = 0;
    auto image_response = [](std::string body) {
        testing::HttpResponse response;
        response.headers = { { "Content-Type", "image/png" } };
        response.body = std::move(body);
        return response;
    };
    // Sent with an image/png header like the others, so the refusal has to come from the bytes and
    // not from what the server claims.
    server.on("/svg", image_response("<svg/>"));
    server.on("/huge", image_response(huge_png));
    // The number has to exceed artwork_cache_entries, or nothing would be pushed out and cover1
    // would still be there at the end.
    for (int i = 0; i < 40; ++i) {
        server.on("/cover" + std::to_string(i), [&requests, image_response](const testing::HttpRequest&) {
            ++requests;
            return image_response(png);
        });
    }
    testing::ScratchDirectory scratch;
    auto folder = (scratch / "cache" / "artwork").string();
    std::filesystem::create_directories(folder);
    // Opened to everyone beforehand so that the fetch has something to tighten; it must do so even
    // when the cover itself is refused.
    std::filesystem::permissions(folder, std::filesystem::perms::all);

    auto svg = dock::fetch_artwork(server.url("/svg"), folder);
    EXPECT_FALSE(svg.ok());
    // A looser folder is made private.
    EXPECT_EQ(artwork_mode(folder), 0700u);

    auto huge = dock::fetch_artwork(server.url("/huge"), folder);
    ASSERT_FALSE(huge.ok());
    // The size is read from the header, since the body holds no picture data behind it that could
    // be decoded.
    EXPECT_NE(huge.error().message().find("20000x20000 pixels"), std::string::npos) << huge.error().message();
    EXPECT_TRUE(testing::ScratchDirectory::entries_of(folder).empty()) << "nothing of a refused cover is kept";

    auto first = dock::fetch_artwork(server.url("/cover0"), folder);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(artwork_mode(first.value()), 0600u);
    std::ifstream in(first.value(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), png);

    for (int i = 1; i < 40; ++i) {
        ASSERT_TRUE(dock::fetch_artwork(server.url("/cover" + std::to_string(i)), folder).ok());
        // Happens at 8, 16, 24 and 32. The pauses set this use of cover0 apart in time from the
        // covers fetched just before and after, so that the order of use is clear.
        if (i % 8 == 0) {
            // Used again: cover0 stays the most recent one now and then.
            std::this_thread::sleep_for(5ms);
            ASSERT_TRUE(dock::fetch_artwork(server.url("/cover0"), folder).ok());
            std::this_thread::sleep_for(5ms);
        }
    }
    // One request each for cover0 to cover39; the four repeats of cover0 came from the cache.
    EXPECT_EQ(requests.load(), 40) << "a cached cover is not fetched again";
    EXPECT_EQ(testing::ScratchDirectory::entries_of(folder).size(), dock::artwork_cache_entries);
    EXPECT_TRUE(std::filesystem::exists(first.value()));
    // The newest stay cached; the oldest unused ones went and are fetched anew.
    ASSERT_TRUE(dock::fetch_artwork(server.url("/cover39"), folder).ok());
    EXPECT_EQ(requests.load(), 40);
    // cover1 was used once, before nearly all the others, so it has been dropped and costs request
    // 41.
    ASSERT_TRUE(dock::fetch_artwork(server.url("/cover1"), folder).ok());
    EXPECT_EQ(requests.load(), 41);

    // A cached cover too large to hand on (an older version kept it) is
    // dropped, and the next request fetches the cover anew.
    {
        // Overwrites the cached file in place, under the path the first fetch returned, so the
        // next lookup finds it by the same name.
        std::ofstream out(first.value(), std::ios::binary | std::ios::trunc);
        out << huge_png;
    }
    EXPECT_FALSE(dock::fetch_artwork(server.url("/cover0"), folder).ok());
    EXPECT_FALSE(std::filesystem::exists(first.value()));
    ASSERT_TRUE(dock::fetch_artwork(server.url("/cover0"), folder).ok());
    // Rises from 41 to 42 and not to 43: the refused call asked the server for nothing, and only
    // the one after it fetched the cover.
    EXPECT_EQ(requests.load(), 42);
}

// Waits until the server has received more than `seen` requests; false after 10 s.
bool server_got_more_than(const testing::LocalHttpServer& server, std::size_t seen)
{
    // The steady clock keeps the limit at ten seconds even if the system time is changed
    // meanwhile.
    auto give_up = std::chrono::steady_clock::now() + 10s;
    while (server.requests().size() <= seen && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    // Counted once more after the loop, so a request that arrived just as the time ran out still
    // counts.
    return server.requests().size() > seen;
}

// Covers two ways a transfer can drag on: a server that sends nothing for a long while, and one
// that keeps sending small pieces without end. A stop has to break off both, whether or not data
// is arriving.
TEST(Artwork, AStopEndsTheTransferAtOnceAndKeepsNothing)
{
    testing::LocalHttpServer server;
    testing::HttpResponse stalled;
    stalled.headers = { { "Content-Type", "image/png" } };
    stalled.body = png;
    // Far longer than the five seconds allowed below, so a fetch that waited for the answer would
    // fail the time check.
    stalled.delay = 30s;
    server.on("/stalled.png", stalled);
    testing::HttpResponse trickle;
    trickle.headers = { { "Content-Type", "image/png" } };
    trickle.endless_piece = png;
    trickle.piece_interval = 200ms;
    server.on("/trickle.png", trickle);
    testing::ScratchDirectory scratch;
    auto folder = (scratch / "artwork").string();

    // Both stay well within the cover's own time limit, which the stop must beat.
    static_assert(dock::artwork_timeout > 5s);
    for (const char* path : { "/stalled.png", "/trickle.png" }) {
        SCOPED_TRACE(path);
        std::stop_source stop;
        // Taken before the stopper starts, so it waits for this round's request and is not
        // satisfied by the one from the round before.
        auto seen = server.requests().size();
        // Launched as async because a deferred task would not run until get(), which comes after
        // the fetch it is meant to stop.
        auto stopper = std::async(std::launch::async, [&] {
            // Stopped once the server holds the request: the transfer is under way.
            server_got_more_than(server, seen);
            stop.request_stop();
        });
        auto started = std::chrono::steady_clock::now();
        auto fetched = dock::fetch_artwork(server.url(path), folder, stop.get_token());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        stopper.get();
        EXPECT_FALSE(fetched.ok());
        EXPECT_TRUE(testing::ScratchDirectory::entries_of(folder).empty()) << "nothing of a stopped cover is kept";
    }

    // A task stopped before its fetch began asks the server for nothing.
    std::stop_source stopped;
    stopped.request_stop();
    auto seen = server.requests().size();
    EXPECT_FALSE(dock::fetch_artwork(server.url("/stalled.png"), folder, stopped.get_token()).ok());
    // An unchanged count shows that the stop is looked at before the connection and not just
    // during the transfer.
    EXPECT_EQ(server.requests().size(), seen);
}

TEST(ArtworkQueue, AResultHandedOverAfterTheQueueWentStartsNothing)
{
    // The start function below stores the work and its completion instead of running them, so the
    // test itself plays the part of the worker thread.
    dock::ArtworkQueue::Work work;
    dock::ArtworkQueue::Finished finished;
    int starts = 0;
    int done = 0;
    auto queue = dock::ArtworkQueue::create(
        [&](dock::ArtworkQueue::Work w, dock::ArtworkQueue::Finished f) {
            ++starts;
            work = std::move(w);
            finished = std::move(f);
        },
        [](const std::string& url, std::stop_token) -> shell::Result<std::string> { return url; },
        [&](const std::string&, const shell::Result<std::string>&) { ++done; });
    queue->request("https://covers/1");
    queue->request("https://covers/2");
    // The second address waits because the first has not finished: its completion has not been
    // called yet.
    ASSERT_EQ(starts, 1);
    auto fetched = work({});
    // The service that owned the queue ended while the fetch ran.
    queue.reset();
    // The completion outlives its queue here. It has to notice this, report nothing and leave the
    // second address alone.
    finished(std::move(fetched));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(starts, 1) << "the waiting address was fetched for a queue that is gone";
}

TEST(ArtworkQueue, OneFetchAtATimeAndOnlyTheNewestWaits)
{
    // Guards the counters, the flag, the list of addresses and the threads, which the test and the
    // workers share. `done` is atomic instead, as its callback takes no lock.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most_running = 0;
    bool released = false;
    std::vector<std::string> fetched;
    std::vector<std::thread> threads;
    std::atomic<int> done = 0;

    auto queue = dock::ArtworkQueue::create(
        [&](dock::ArtworkQueue::Work work, dock::ArtworkQueue::Finished finished) {
            // Needed because a start may come from a worker whose finished fetch makes room for
            // the waiting address, while the test reads `threads`.
            std::lock_guard lock(mutex);
            threads.emplace_back([work = std::move(work), finished = std::move(finished)] { finished(work({})); });
        },
        [&](const std::string& url, std::stop_token) -> shell::Result<std::string> {
            std::unique_lock lock(mutex);
            fetched.push_back(url);
            // Waiting on the condition releases the mutex, so a second fetch running at the same
            // time could get this far and would raise the maximum to 2.
            most_running = std::max(most_running, ++running);
            // Every fetch hangs until the test lets them go.
            changed.wait(lock, [&] { return released; });
            --running;
            return url;
        },
        [&](const std::string&, const shell::Result<std::string>&) { ++done; });

    for (int i = 0; i < 50; ++i)
        queue->request("https://hang/" + std::to_string(i));
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 2s, [&] { return !fetched.empty(); });
        EXPECT_EQ(threads.size(), 1u);
        EXPECT_EQ(fetched, std::vector<std::string> { "https://hang/0" });
        // Changed under the mutex and announced afterwards, so a fetch about to wait cannot miss
        // it. It stays true, which lets the second fetch pass without stopping.
        released = true;
    }
    changed.notify_all();
    for (int i = 0; i < 200 && queue->busy(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(queue->busy());
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(most_running, 1);
        // The first, then the newest of those asked for meanwhile.
        EXPECT_EQ(fetched, (std::vector<std::string> { "https://hang/0", "https://hang/49" }));
    }
    // Two out of fifty: the addresses replaced while they waited, 1 to 48, get no completion call.
    EXPECT_EQ(done.load(), 2);

    // Idle again: the next request starts at once; one that waited can be dropped.
    {
        std::lock_guard lock(mutex);
        // Closed again so that next/1 hangs and next/2 really has to wait; otherwise the first
        // could finish and the second start before it is dropped.
        released = false;
    }
    queue->request("https://next/1");
    queue->request("https://next/2");
    // Drops the waiting address and leaves the running fetch alone, hence three fetches in total
    // below and next/1 as the last.
    queue->clear_waiting();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    for (int i = 0; i < 200 && queue->busy(); ++i)
        std::this_thread::sleep_for(10ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(fetched.back(), "https://next/1");
        EXPECT_EQ(fetched.size(), 3u);
    }
    // Taken out under the lock but joined without it: a worker may still need the mutex to finish,
    // and joining while holding it could block for good. Threads left unjoined would end the
    // program when the vector is destroyed.
    std::vector<std::thread> joined;
    {
        std::lock_guard lock(mutex);
        joined.swap(threads);
    }
    for (auto& thread : joined)
        thread.join();
}

}
}
