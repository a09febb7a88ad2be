#include "dock/announce_pacer.h"
#include "dock/media_controls.h"
#include "dock/now_playing.h"
#include "dock/now_playing_limits.h"
#include "text/display_text.h"
#include "text/text.h"
#include "web/now_playing_payload.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(DisplayText, MakesPageTextFitForTheDesktop)
{
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    };
    const Case cases[] = {
        { "Blue in Green", 1024, "Blue in Green" },
        // A NUL is dropped like every control character, not the end of the text.
        { std::string("Blue\0in\x01Green\x7f", 14), 1024, "BlueinGreen" },
        { "a\tb\nc\rd", 1024, "abcd" },
        // C1 controls (U+0085, U+009B) go too; other characters stay.
        { "x\xC2\x85y\xC2\x9Bz \xC3\xA9", 1024, "xyz \xC3\xA9" },
        // Bytes that are not UTF-8, and an encoded lone surrogate, become U+FFFD
        // each, and what follows them survives.
        { "a\xFF"
          "b",
            1024,
            "a\xEF\xBF\xBD"
            "b" },
        { "a\xED\xA0\x80"
          "b",
            1024,
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "b" },
        { "\xC3", 1024, "\xEF\xBF\xBD" },
        // Cut after the limit's characters, never inside one.
        { repeated("\xF0\x9F\x8E\xB5", 5), 3, repeated("\xF0\x9F\x8E\xB5", 3) },
        { repeated("\xC3\xA9", 2000), 1024, repeated("\xC3\xA9", 1024) },
        { "abc", 0, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::display_text(c.in, { .max_characters = c.max }), c.out) << c.in;
    EXPECT_EQ(text::display_text("a\nb\tc", { .keep_line_breaks = true }), "a\nbc");
    EXPECT_TRUE(text::is_valid_utf8(text::display_text(std::string(4096, '\xC3'))));
}

TEST(DisplayText, EscapesMarkup)
{
    EXPECT_EQ(text::markup_escaped(R"(<b>x</b> & <a href="file:///etc">'y'</a>)"),
        "&lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=&quot;file:///etc&quot;&gt;&apos;y&apos;&lt;/a&gt;");
    EXPECT_EQ(text::markup_escaped("plain"), "plain");
    // HTML shows apostrophes as they are.
    EXPECT_EQ(text::markup_escaped(R"(can't <"go">)", text::Apostrophes::Kept), "can't &lt;&quot;go&quot;&gt;");
}

TEST(NowPlayingLimits, SecondsAsMprisMicroseconds)
{
    struct Case {
        double seconds;
        std::optional<std::int64_t> microseconds;
    };
    const double infinity = std::numeric_limits<double>::infinity();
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
    EXPECT_EQ(endless.position->position, 10);
    EXPECT_FALSE(decode("null", R"({"duration": null, "position": 1e300, "playbackRate": 1})").position);
    auto ordinary = decode("null", R"({"duration": 200, "position": 10, "playbackRate": 1})");
    EXPECT_EQ(ordinary.position, (dock::PositionState { 200.0, 10.0, 1.0 }));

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
    auto many = decode(R"({"title": "", "artist": "", "album": "", "artwork": )" + images + "}", "null",
        "[" + repeated(R"("seekto",)", 40) + R"("play"])");
    ASSERT_TRUE(many.metadata);
    EXPECT_EQ(many.metadata->artwork.size(), dock::now_playing_max_artwork);
    EXPECT_EQ(many.metadata->artwork.back().src, "https://a/15");
    EXPECT_EQ(many.actions.size(), dock::now_playing_max_actions);
}

TEST(NowPlayingLimits, PositionNeverOverflows)
{
    dock::NowPlaying playing;
    playing.metadata = dock::TrackInfo { "t", "", "", {} };
    playing.playback_state = "playing";
    playing.position = dock::PositionState { std::nullopt, 9e12, 1e300 };
    EXPECT_EQ(dock::position_at(playing, 10s), std::numeric_limits<std::int64_t>::max());
    playing.position->playback_rate = -1e300;
    EXPECT_EQ(dock::position_at(playing, 10s), 0);

    playing.actions = { "seekto" };
    playing.position = dock::PositionState { 200.0, 10.0, 1.0 };
    auto max = std::numeric_limits<std::int64_t>::max();
    auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(dock::seek_by(playing, max - 1, max), 200.0);
    EXPECT_EQ(dock::seek_by(playing, 5, min), 0.0);
}

TEST(AnnouncePacer, TheFirstChangeGoesAtOnceLaterOnesAtMostOncePerInterval)
{
    dock::AnnouncePacer pacer(250ms);
    auto start = dock::AnnouncePacer::Clock::now();
    EXPECT_EQ(pacer.changed(start), 0ms);
    pacer.announced(start);
    // A burst right after waits for the rest of the interval, once.
    EXPECT_EQ(pacer.changed(start + 50ms), 200ms);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(pacer.changed(start + 60ms + std::chrono::milliseconds(i)), std::nullopt);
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
    EXPECT_EQ(latest.take(), second);
    EXPECT_EQ(latest.take(), std::nullopt);
    EXPECT_TRUE(latest.put(first));
}

}
}
