#pragma once

// What the page's Media Session says is playing (navigator.mediaSession:
// metadata, playback state, position and the actions it handles), and the
// rules that turn it into the desktop's track metadata and seeks. An
// addition beside the Dock's playback state, which it never changes.

#include "shell/media_player.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::dock {

struct ArtworkImage {
    std::string src;
    // The sizes attribute, such as "96x96 512x512" or "any"; may be empty.
    std::string sizes;
    std::string type;
    bool operator==(const ArtworkImage&) const = default;
};

struct TrackInfo {
    std::string title;
    std::string artist;
    std::string album;
    std::vector<ArtworkImage> artwork;
    bool operator==(const TrackInfo&) const = default;
};

struct PositionState {
    // Seconds; nothing for a stream without an end.
    std::optional<double> duration;
    double position = 0;
    double playback_rate = 1;
    bool operator==(const PositionState&) const = default;
};

struct NowPlaying {
    std::optional<TrackInfo> metadata;
    // "none", "paused" or "playing".
    std::string playback_state = "none";
    std::optional<PositionState> position;
    // The actions the page has a handler for ("play", "seekto", ...).
    std::vector<std::string> actions;
    bool operator==(const NowPlaying&) const = default;

    bool handles(std::string_view action) const;
};

// A stable D-Bus object path for a track: the same title, artist and album
// give the same path in every report and every run.
std::string track_id(const TrackInfo&);
inline constexpr const char* no_track_id = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The address of the largest artwork image with an http or https address;
// an image whose sizes say "any" counts as the largest, one without sizes as
// the smallest. Nothing when none qualifies.
std::optional<std::string> choose_artwork(const std::vector<ArtworkImage>&);

// The desktop's metadata for a report; nothing without metadata.
std::optional<shell::TrackMetadata> track_metadata(const NowPlaying&, const std::optional<std::string>& art_url);

// Seconds as MPRIS carries them, in microseconds; nothing for a value that
// is not finite or does not fit.
std::optional<std::int64_t> mpris_microseconds(double seconds);

// The position in microseconds `elapsed` after the report: it moves on at
// the playback rate while playing, within the track's length.
std::int64_t position_at(const NowPlaying&, std::chrono::steady_clock::duration elapsed);

// Where a seek of the desktop goes, in seconds; nothing when the page has no
// "seekto" handler or the request does not apply (another track, a position
// outside the track). A relative seek stays within the track.
std::optional<double> seek_by(const NowPlaying&, std::int64_t now_us, std::int64_t offset_us);
std::optional<double> seek_to(const NowPlaying&, std::string_view track, std::int64_t position_us);

// The script that hands a seek to the page's "seekto" handler.
std::string seek_script(double seconds);

// The process-wide report, replaced as a whole by each new one. Safe from
// any thread; watchers are called on the reporting thread.
void update_now_playing(NowPlaying);
NowPlaying now_playing();
using NowPlayingWatch = std::shared_ptr<void>;
[[nodiscard]] NowPlayingWatch watch_now_playing(std::function<void(const NowPlaying&)> changed);

}
