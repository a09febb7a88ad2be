/*
 * Covers the path of a now-playing report from the page's JSON to what the desktop sees and back.
 * Decoding turns a report into a NowPlaying or refuses it with a message; from that value come the
 * artwork choice, track id, metadata and current position. Seeks go the other way: a desktop
 * request in microseconds becomes a target in seconds, which is then put into a script for the
 * page. The functions get all their input as arguments, so the tests need no player, page or
 * clock.
 */
#include "dock/artwork.h"
#include "dock/now_playing.h"
#include "web/now_playing_payload.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// The common starting point is a 200 second track at 10 seconds and normal speed, which the
// expected numbers below build on. It is paused and accepts seeks unless a test asks otherwise.
dock::NowPlaying playing_track(std::string state = "paused", std::vector<std::string> actions = { "seekto" })
{
    dock::NowPlaying playing;
    playing.metadata = dock::TrackInfo { "Title", "Artist", "Album", {} };
    playing.playback_state = std::move(state);
    playing.position = dock::PositionState { 200.0, 10.0, 1.0 };
    playing.actions = std::move(actions);
    return playing;
}

TEST(NowPlaying, ChoosesTheLargestWebArtwork)
{
    using Images = std::vector<dock::ArtworkImage>;
    struct Case {
        Images images;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        { {}, std::nullopt },
        { { { "https://a/96", "96x96", "" }, { "https://a/512", "512x512", "" }, { "https://a/256", "256x256", "" } },
            "https://a/512" },
        // The largest of several sizes in one attribute counts.
        { { { "https://a/1", "64x64 1024x1024", "" }, { "https://a/2", "512x512", "" } }, "https://a/1" },
        { { { "https://a/1", "512x512", "" }, { "https://a/any", "any", "" } }, "https://a/any" },
        // Without sizes an image is the smallest; the first of equals wins.
        { { { "http://a/none", "", "" }, { "http://a/small", "16x16", "" } }, "http://a/small" },
        { { { "http://a/x", "", "" }, { "http://a/y", "", "" } }, "http://a/x" },
        // Only http and https addresses are fetched, whatever their size.
        { { { "file:///etc/passwd", "9999x9999", "" }, { "HTTPS://a/ok", "1x1", "" } }, "HTTPS://a/ok" },
        { { { "data:image/png;base64,AA", "512x512", "" }, { "javascript:1", "512x512", "" },
              { "https://", "1x1", "" } },
            std::nullopt },
        // Unreadable sizes count as none.
        { { { "https://a/bad", "x512 12xx 0x5", "" }, { "https://a/ok", "2x2", "" } }, "https://a/ok" },
    };
    // The first row has no images, so its label must not index into the list.
    for (const auto& c : cases)
        EXPECT_EQ(dock::choose_artwork(c.images), c.chosen) << (c.images.empty() ? "" : c.images[0].src);
}

TEST(NowPlaying, TrackIdIsStableAndTellsTracksApart)
{
    dock::TrackInfo a { "Title", "Artist", "Album", {} };
    auto id = dock::track_id(a);
    // Artwork is left out of the id, so a page that adds images later does not appear to have
    // changed tracks.
    EXPECT_EQ(id, dock::track_id(dock::TrackInfo { "Title", "Artist", "Album", { { "https://x", "", "" } } }));
    EXPECT_TRUE(id.starts_with("/app/tessaly/player/track/t"));
    // The id has a fixed length: the prefix followed by sixteen characters, whatever the texts
    // are.
    EXPECT_EQ(id.size(), std::string("/app/tessaly/player/track/t").size() + 16);
    EXPECT_NE(id, dock::track_id({ "Title", "Artist", "Other", {} }));
    // Text moved from one field into the next is another track.
    EXPECT_NE(dock::track_id({ "ab", "c", "", {} }), dock::track_id({ "a", "bc", "", {} }));
}

TEST(NowPlaying, MetadataForTheDesktop)
{
    auto playing = playing_track();
    auto metadata = dock::track_metadata(playing, std::string("file:///c/a.img"));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->title, "Title");
    // MPRIS carries artists as a list, so the page's single artist text becomes one entry.
    EXPECT_EQ(metadata->artists, std::vector<std::string> { "Artist" });
    EXPECT_EQ(metadata->album, "Album");
    EXPECT_EQ(metadata->art_url, "file:///c/a.img");
    EXPECT_EQ(metadata->length_us, 200'000'000);

    // An empty artist must give an empty list, not a list holding one empty name.
    playing.metadata->artist.clear();
    playing.position->duration.reset();
    metadata = dock::track_metadata(playing, std::nullopt);
    EXPECT_TRUE(metadata->artists.empty());
    EXPECT_FALSE(metadata->length_us);
    EXPECT_FALSE(metadata->art_url);

    // Without track information there is no metadata at all, as opposed to metadata with empty
    // fields.
    EXPECT_FALSE(dock::track_metadata(dock::NowPlaying {}, std::nullopt));
}

TEST(NowPlaying, PositionMovesOnOnlyWhilePlaying)
{
    // The second argument is the time passed since the report. While paused it is ignored, so the
    // position stays at 10 seconds; while playing, five seconds bring it to 15.
    EXPECT_EQ(dock::position_at(playing_track("paused"), 5s), 10'000'000);
    EXPECT_EQ(dock::position_at(playing_track("playing"), 5s), 15'000'000);
    auto fast = playing_track("playing");
    fast.position->playback_rate = 2;
    // At double speed five seconds count as ten, so 10 becomes 20 seconds.
    EXPECT_EQ(dock::position_at(fast, 5s), 20'000'000);
    // Never past the end nor before the start.
    EXPECT_EQ(dock::position_at(playing_track("playing"), 1000s), 200'000'000);
    auto backwards = playing_track("playing");
    backwards.position->playback_rate = -1;
    // Sixty seconds backwards from 10 would give -50, which is held at 0.
    EXPECT_EQ(dock::position_at(backwards, 60s), 0);
    // A report without a position state counts as standing at the start.
    EXPECT_EQ(dock::position_at(dock::NowPlaying {}, 5s), 0);
}

TEST(NowPlaying, SeeksGoToTheSeektoHandlerWithinTheTrack)
{
    auto playing = playing_track();
    // The desktop sends back the id it was given, and a seek is accepted only if it still matches
    // the current track.
    auto id = dock::track_id(*playing.metadata);
    EXPECT_EQ(dock::seek_to(playing, id, 30'000'000), 30.0);
    EXPECT_EQ(dock::seek_to(playing, id, 0), 0.0);
    // The very end of the track is still a valid target; one microsecond more is not.
    EXPECT_EQ(dock::seek_to(playing, id, 200'000'000), 200.0);
    // Outside the track, another track, or no handler: nothing.
    EXPECT_FALSE(dock::seek_to(playing, id, 200'000'001));
    EXPECT_FALSE(dock::seek_to(playing, id, -1));
    // The id has the right form but belongs to another track, as when a request arrives after the
    // track has changed.
    EXPECT_FALSE(dock::seek_to(playing, "/app/tessaly/player/track/t0000000000000000", 1));
    // The track and id match here, so the missing seekto handler alone causes the refusal.
    EXPECT_FALSE(dock::seek_to(playing_track("paused", { "play" }), id, 1));

    EXPECT_EQ(dock::seek_by(playing, 10'000'000, 5'000'000), 15.0);
    // Relative seeks are limited to the track instead of being refused as seek_to() does: 10 - 60
    // gives 0, and 10 + 600 gives the full 200 seconds.
    EXPECT_EQ(dock::seek_by(playing, 10'000'000, -60'000'000), 0.0);
    EXPECT_EQ(dock::seek_by(playing, 10'000'000, 600'000'000), 200.0);
    EXPECT_FALSE(dock::seek_by(playing_track("paused", {}), 0, 1));

    // The time is written with six decimals, enough for whole microseconds. The leading check
    // makes the script do nothing on a page where the object is not defined.
    EXPECT_EQ(
        dock::seek_script(30), "window.__TESSALY_NOW_PLAYING__ && window.__TESSALY_NOW_PLAYING__.seekTo(30.000000);");
}

TEST(NowPlaying, FileUrlsEncodeTheirPath)
{
    EXPECT_EQ(dock::file_url("/home/a/.cache/x.img"), "file:///home/a/.cache/x.img");
    // Slashes stay as separators, and é is encoded as its two UTF-8 bytes. A literal percent sign
    // must be encoded as well, or it would be read as the start of an escape.
    EXPECT_EQ(dock::file_url("/tmp/a b/%/é"), "file:///tmp/a%20b/%25/%C3%A9");
}

TEST(NowPlayingPayload, DecodesAFullReport)
{
    // The unknown key "extra" is ignored, and whole numbers are accepted where a fraction could
    // stand. The second image has only an address, so its other two fields come out empty.
    auto decoded = web::decode_now_playing(nlohmann::json::parse(R"({
        "metadata": {"title": "T", "artist": "A", "album": "B",
                     "artwork": [{"src": "https://x/1", "sizes": "96x96", "type": "image/png"}, {"src": "https://x/2"}]},
        "playbackState": "playing",
        "position": {"duration": 180.5, "position": 3, "playbackRate": 1.5},
        "actions": ["play", "seekto"], "extra": 1})"));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    const auto& playing = decoded.value();
    ASSERT_TRUE(playing.metadata);
    EXPECT_EQ(playing.metadata->title, "T");
    // The size is asserted because the next line indexes the second image.
    ASSERT_EQ(playing.metadata->artwork.size(), 2u);
    EXPECT_EQ(playing.metadata->artwork[1], (dock::ArtworkImage { "https://x/2", "", "" }));
    EXPECT_EQ(playing.playback_state, "playing");
    EXPECT_EQ(playing.position, (dock::PositionState { 180.5, 3, 1.5 }));
    EXPECT_TRUE(playing.handles("seekto"));

    auto cleared = web::decode_now_playing(
        nlohmann::json::parse(R"({"metadata": null, "playbackState": "none", "position": null, "actions": []})"));
    ASSERT_TRUE(cleared.ok());
    // A report with nothing in it equals a default NowPlaying, so clearing the page's session
    // looks the same as never having had one.
    EXPECT_EQ(cleared.value(), dock::NowPlaying {});

    // A null duration means no known end, so even a very large position is not beyond it.
    auto endless = web::decode_now_playing(nlohmann::json::parse(
        R"({"metadata": null, "playbackState": "none", "position": {"duration": null, "position": 9e9, "playbackRate": 1}, "actions": []})"));
    ASSERT_TRUE(endless.ok());
    EXPECT_FALSE(endless.value().position->duration);
}

TEST(NowPlayingPayload, RefusesBadReportsWithTheFirstFault)
{
    struct Case {
        const char* json;
        const char* detail;
    };
    // The texts must match exactly. A key that may be null still has to be present: leaving out
    // metadata is a fault, whereas null is accepted. Where numbers are compared, one step too far
    // is used, such as position 11 in a track of 10 seconds.
    const Case cases[] = {
        { R"(null)", "invalid type: null, expected struct NowPlaying" },
        { R"([])", "invalid type: sequence, expected struct NowPlaying" },
        { R"({"playbackState": "none", "position": null, "actions": []})", "missing field `metadata`" },
        { R"({"metadata": {"title": 42, "artist": "", "album": "", "artwork": []}, "playbackState": "none", "position": null, "actions": []})",
            "invalid type: integer `42`, expected a string" },
        { R"({"metadata": {"title": "t", "album": "", "artwork": []}, "playbackState": "none", "position": null, "actions": []})",
            "missing field `artist`" },
        { R"({"metadata": "t", "playbackState": "none", "position": null, "actions": []})",
            "invalid type: string \"t\", expected struct MediaMetadata" },
        { R"({"metadata": {"title": "t", "artist": "", "album": "", "artwork": {}}, "playbackState": "none", "position": null, "actions": []})",
            "invalid type: map, expected a sequence" },
        { R"({"metadata": {"title": "t", "artist": "", "album": "", "artwork": [{"sizes": "1x1"}]}, "playbackState": "none", "position": null, "actions": []})",
            "missing field `src`" },
        { R"({"metadata": {"title": "t", "artist": "", "album": "", "artwork": [{"src": 1}]}, "playbackState": "none", "position": null, "actions": []})",
            "invalid type: integer `1`, expected a string" },
        { R"({"metadata": null, "playbackState": "loud", "position": null, "actions": []})",
            "unknown variant `loud`, expected one of `none`, `paused`, `playing`" },
        { R"({"metadata": null, "playbackState": "none", "position": {"duration": 10, "position": -1, "playbackRate": 1}, "actions": []})",
            "invalid value: integer `-1`, expected a position of 0 or more seconds" },
        { R"({"metadata": null, "playbackState": "none", "position": {"duration": 10, "position": 11, "playbackRate": 1}, "actions": []})",
            "invalid value: position beyond the duration" },
        { R"({"metadata": null, "playbackState": "none", "position": {"duration": 10, "position": 1, "playbackRate": 0}, "actions": []})",
            "invalid value: integer `0`, expected a non-zero playback rate" },
        { R"({"metadata": null, "playbackState": "none", "position": {"duration": "10", "position": 1, "playbackRate": 1}, "actions": []})",
            "invalid type: string \"10\", expected f64" },
        { R"({"metadata": null, "playbackState": "none", "position": null, "actions": ["play", 3]})",
            "invalid type: integer `3`, expected a string" },
        { R"({"metadata": null, "playbackState": "none", "position": null})", "missing field `actions`" },
    };
    for (const auto& c : cases) {
        auto decoded = web::decode_now_playing(nlohmann::json::parse(c.json));
        // Reading the error needs a refused report, so an accepted one ends the test here.
        ASSERT_FALSE(decoded.ok()) << c.json;
        EXPECT_EQ(decoded.error().message(), c.detail) << c.json;
    }
}

}
}
