#pragma once

// The application as a media player of the desktop (MPRIS on Linux): what the
// core tells the backend to show, and what the backend hands back when the
// desktop's media controls or media keys are used.

#include "shell/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::shell {

// The current track, as the desktop's media controls show it.
struct TrackMetadata {
    // A D-Bus object path.
    std::string track_id;
    std::string title;
    std::vector<std::string> artists;
    std::string album;
    // A file:// URL of the cover image.
    std::optional<std::string> art_url;
    std::optional<std::int64_t> length_us;
    bool operator==(const TrackMetadata&) const = default;
};

// What the desktop reads of the player.
struct MediaPlayerStatus {
    // "Playing", "Paused" or "Stopped".
    std::string playback_status = "Stopped";
    // "None", "Track" or "Playlist".
    std::string loop_status = "None";
    bool shuffle = false;
    bool can_go_next = false;
    bool can_go_previous = false;
    bool can_play = true;
    bool can_pause = true;
    std::optional<TrackMetadata> metadata;
    std::int64_t position_us = 0;
    bool can_seek = false;
    bool operator==(const MediaPlayerStatus&) const = default;
};

struct MediaPlayerIdentity {
    // The last part of the bus name, after "org.mpris.MediaPlayer2.".
    std::string bus_name_suffix;
    // The name the desktop shows.
    std::string identity;
    // The desktop entry's name without ".desktop".
    std::string desktop_entry;
};

enum class MediaPlayerCommand { Raise, Quit, PlayPause, Play, Pause, Stop, Next, Previous };

// The core's side. The backend calls it on the main thread.
class MediaPlayerDelegate {
public:
    virtual ~MediaPlayerDelegate() = default;
    virtual MediaPlayerStatus status() const = 0;
    virtual void command(MediaPlayerCommand) = 0;
    // A write of a property by the desktop; an error is the answer's text.
    virtual Result<void> set_shuffle(bool) = 0;
    virtual Result<void> set_loop_status(const std::string&) = 0;
    // Seek by an offset, or to a position of the named track (microseconds).
    virtual void seek(std::int64_t /*offset_us*/) { }
    virtual void set_position(const std::string& /*track_id*/, std::int64_t /*position_us*/) { }
};

// The exported player; dropping it takes the player off the bus.
class MediaPlayerExport {
public:
    virtual ~MediaPlayerExport() = default;
    // Announces new values of the named properties (their D-Bus names, such
    // as "PlaybackStatus"), read from the status. Main thread only.
    virtual void properties_changed(const MediaPlayerStatus&, const std::vector<std::string>& names) = 0;
    // Announces that the position jumped to `position_us` (microseconds), as
    // a seek does, rather than moving on with the playback. Main thread only.
    virtual void seeked(std::int64_t position_us) = 0;
};

}
