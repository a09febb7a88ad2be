/*
 * Exercises the limits that keep page-supplied now-playing data within what MPRIS can carry.
 * Reports are built either by decoding JSON, which trims them on the way in, or by hand, and then
 * go through the dock functions that derive metadata, positions and seek targets. The last two
 * tests cover how often changes are announced and how waiting reports are replaced. Times are
 * passed in as arguments, so no test sleeps, and no state is shared between tests.
 */
#include "dock/announce_pacer.h"
#include "dock/media_controls.h"
#include "dock/now_playing.h"
#include "dock/now_playing_limits.h"
#include "repeated_text.h"
#include "web/now_playing_payload.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

using testing::repeated;

TEST(NowPlayingLimits, SecondsAsMprisMicroseconds)
{
    struct Case {
        double seconds;
        std::optional<std::int64_t> microseconds;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // 1.5e-6 seconds is 1.5 microseconds and has to come out as 2, so plain truncation would fail
    // here. 9.2e12 seconds gives 9.2e18, just under the signed 64-bit maximum of about 9.22e18,
    // while 9.3e12 lies past it.
    const Case cases[] = {
        { 0, 0 },
        { 200, 200'000'000 },
        { 1.5e-6, 2 },
        { 9.2e12, 9'200'000'000'000'000'000 },
        // Beyond what a signed 64-bit count of microseconds carries.
        { 9.3e12, std::nullopt },
        { 1e300, std::nullopt },
        { -1e300, std::nullopt },
        { infinity, std::nullopt },
        { -infinity, std::nullopt },
        { std::numeric_limits<double>::quiet_NaN(), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(dock::mpris_microseconds(c.seconds), c.microseconds) << c.seconds;
}

TEST(NowPlayingLimits, ReportsAreBoundedNotRefused)
{
    // The arguments are raw JSON fragments pasted into the report, so "null" means a JSON null and
    // strings need their own quotes. A refused report records a failure and yields an empty
    // NowPlaying, which avoids reading a value that is not there.
    auto decode = [](const std::string& metadata, const std::string& position, const std::string& actions = "[]") {
        auto decoded = web::decode_now_playing(nlohmann::json::parse(R"({"metadata": )" + metadata
            + R"(, "playbackState": "playing", "position": )" + position + R"(, "actions": )" + actions + "}"));
        EXPECT_TRUE(decoded.ok()) << metadata << position;
        return decoded.ok() ? decoded.value() : dock::NowPlaying {};
    };
    auto megabyte = std::string(1024 * 1024, 'x');
    auto track = decode(
        R"({"title": ")" + megabyte + R"(", "artist": "A\u0000B\u0007", "album": "\uFFFD\u00e9", "artwork": []})",
        "null");
    ASSERT_TRUE(track.metadata);
    EXPECT_EQ(track.metadata->title, std::string(dock::now_playing_max_characters, 'x'));
    EXPECT_EQ(track.metadata->artist, "AB");
    EXPECT_EQ(track.metadata->album, "\xEF\xBF\xBD\xC3\xA9");

    // A duration MPRIS cannot carry leaves the length out; so does a position
    // it cannot carry, with the whole position state.
    auto endless = decode("null", R"({"duration": 1e300, "position": 10, "playbackRate": 1})");
    ASSERT_TRUE(endless.position);
    EXPECT_FALSE(endless.position->duration);
    // Dropping the duration must not disturb the rest of the position state.
    EXPECT_EQ(endless.position->position, 10);
    EXPECT_FALSE(decode("null", R"({"duration": null, "position": 1e300, "playbackRate": 1})").position);
    auto ordinary = decode("null", R"({"duration": 200, "position": 10, "playbackRate": 1})");
    EXPECT_EQ(ordinary.position, (dock::PositionState { 200.0, 10.0, 1.0 }));

    // Built without the decoder, so the unusable duration is still present until bounded() runs.
    // The track must still get metadata, just without a length.
    dock::NowPlaying huge;
    huge.metadata = dock::TrackInfo { "t", "", "", {} };
    huge.position = dock::PositionState { 1e300, 5, 1 };
    auto metadata = dock::track_metadata(dock::bounded(huge), std::nullopt);
    ASSERT_TRUE(metadata);
    EXPECT_FALSE(metadata->length_us);

    // No more images or actions than a player has, and no cut addresses.
    std::string images = "[";
    for (int i = 0; i < 40; ++i)
        images += std::string(i ? "," : "") + R"({"src": "https://a/)" + std::to_string(i) + R"("})";
    images += R"(, {"src": "https://a/)" + std::string(5000, 'y') + R"("}])";
    // Forty-one actions and forty-one images go in. The closing "play" has no comma after it,
    // which keeps the array valid JSON.
    auto many = decode(R"({"title": "", "artist": "", "album": "", "artwork": )" + images + "}", "null",
        "[" + repeated(R"("seekto",)", 40) + R"("play"])");
    ASSERT_TRUE(many.metadata);
    EXPECT_EQ(many.metadata->artwork.size(), dock::now_playing_max_artwork);
    // The addresses are numbered from 0, so ending at 15 shows that the first sixteen are kept in
    // page order.
    EXPECT_EQ(many.metadata->artwork.back().src, "https://a/15");
    EXPECT_EQ(many.actions.size(), dock::now_playing_max_actions);
}

TEST(NowPlayingLimits, PositionNeverOverflows)
{
    dock::NowPlaying playing;
    playing.metadata = dock::TrackInfo { "t", "", "", {} };
    playing.playback_state = "playing";
    // Without a duration there is no track end to stop at, so ten seconds at this rate has to
    // saturate at the largest 64-bit value. The negative rate below stops at 0 instead.
    playing.position = dock::PositionState { std::nullopt, 9e12, 1e300 };
    EXPECT_EQ(dock::position_at(playing, 10s), std::numeric_limits<std::int64_t>::max());
    playing.position->playback_rate = -1e300;
    EXPECT_EQ(dock::position_at(playing, 10s), 0);

    playing.actions = { "seekto" };
    playing.position = dock::PositionState { 200.0, 10.0, 1.0 };
    auto max = std::numeric_limits<std::int64_t>::max();
    auto min = std::numeric_limits<std::int64_t>::min();
    // The current position and the offset are in microseconds, the result in seconds. Adding these
    // two directly would overflow a signed 64-bit integer, so the sum has to saturate before it is
    // limited to the 200 second track.
    EXPECT_EQ(dock::seek_by(playing, max - 1, max), 200.0);
    EXPECT_EQ(dock::seek_by(playing, 5, min), 0.0);
}

TEST(AnnouncePacer, TheFirstChangeGoesAtOnceLaterOnesAtMostOncePerInterval)
{
    dock::AnnouncePacer pacer(250ms);
    auto start = dock::AnnouncePacer::Clock::now();
    // The result is how long to wait before announcing; nothing was announced yet, so there is no
    // wait.
    EXPECT_EQ(pacer.changed(start), 0ms);
    pacer.announced(start);
    // A burst right after waits for the rest of the interval, once.
    EXPECT_EQ(pacer.changed(start + 50ms), 200ms);
    // An empty result means an announcement is already due, so the caller must not schedule
    // another one.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(pacer.changed(start + 60ms + std::chrono::milliseconds(i)), std::nullopt);
    // Announcing ends the wait and starts a new interval. The change at 600 ms comes 350 ms later,
    // past the 250 ms interval.
    pacer.announced(start + 250ms);
    // After a quiet spell the next change goes at once again.
    EXPECT_EQ(pacer.changed(start + 600ms), 0ms);
}

TEST(LatestReport, OnlyTheNewestWaits)
{
    dock::LatestReport latest;
    dock::NowPlaying first;
    first.playback_state = "paused";
    dock::NowPlaying second;
    second.playback_state = "playing";
    EXPECT_TRUE(latest.put(first));
    // Already waiting to be taken: the caller posts nothing more.
    EXPECT_FALSE(latest.put(second));
    // The second put replaced the first report, and taking it empties the slot, which is why the
    // put at the end returns true again.
    EXPECT_EQ(latest.take(), second);
    EXPECT_EQ(latest.take(), std::nullopt);
    EXPECT_TRUE(latest.put(first));
}

}
}
