/*
 * Translates between the Dock's playback record and the desktop's media controls, in both
 * directions. Outward, a record becomes a status, two statuses are compared to find the properties
 * to announce, and a jump in position is told apart from ordinary playing. Inward, a command or a
 * property write becomes the name of a page action, or nothing. The functions keep no state, so
 * the caller holds the last announced status and passes it back in.
 */
#include "dock/mpris.h"

namespace tessaly::dock {

using shell::MediaPlayerCommand;

shell::MediaPlayerStatus media_player_status(DockPlaybackState state)
{
    shell::MediaPlayerStatus status;
    // Playing wins even without a track; a track that is not playing reads as Paused, and Stopped
    // is left for neither.
    status.playback_status = state.is_playing ? "Playing" : state.has_track ? "Paused" : "Stopped";
    // Repeat in the page repeats the queue, not one track.
    status.loop_status = state.repeat_enabled ? "Playlist" : "None";
    status.shuffle = state.shuffle_enabled;
    status.can_go_next = state.has_track;
    status.can_go_previous = state.has_track;
    // Play/Pause is enabled in every state, as the Dock menu's first item is.
    status.can_play = true;
    status.can_pause = true;
    // Metadata, position and can_seek keep their defaults here, since DockPlaybackState carries
    // none of them.
    return status;
}

std::vector<std::string> changed_properties(
    const shell::MediaPlayerStatus& before, const shell::MediaPlayerStatus& after)
{
    std::vector<std::string> names;
    if (before.playback_status != after.playback_status)
        names.emplace_back("PlaybackStatus");
    if (before.loop_status != after.loop_status)
        names.emplace_back("LoopStatus");
    if (before.shuffle != after.shuffle)
        names.emplace_back("Shuffle");
    if (before.can_go_next != after.can_go_next)
        names.emplace_back("CanGoNext");
    if (before.can_go_previous != after.can_go_previous)
        names.emplace_back("CanGoPrevious");
    if (before.can_play != after.can_play)
        names.emplace_back("CanPlay");
    if (before.can_pause != after.can_pause)
        names.emplace_back("CanPause");
    // The position moves on by itself; MPRIS announces only jumps (Seeked).
    if (before.metadata != after.metadata)
        names.emplace_back("Metadata");
    if (before.can_seek != after.can_seek)
        names.emplace_back("CanSeek");
    return names;
}

std::optional<std::int64_t> seeked_position(
    const shell::MediaPlayerStatus& announced, std::int64_t expected_us, const shell::MediaPlayerStatus& now)
{
    constexpr std::int64_t leeway_us = 1'000'000;
    // An expected position belongs to one track, so across a track change, or with metadata
    // missing on either side, the difference would mean nothing.
    if (!announced.metadata || !now.metadata || announced.metadata->track_id != now.metadata->track_id)
        return std::nullopt;
    // Both are positions, never negative: the difference cannot overflow.
    std::int64_t apart = now.position_us - expected_us;
    // Exactly one second either way is still tolerated: with 10,000,000 expected, 11,000,000 gives
    // nothing and 12,500,000 is returned.
    if (apart <= leeway_us && apart >= -leeway_us)
        return std::nullopt;
    return now.position_us;
}

std::optional<std::string_view> action_for_command(MediaPlayerCommand command, DockPlaybackState state)
{
    switch (command) {
    case MediaPlayerCommand::PlayPause:
        return "play_pause";
    case MediaPlayerCommand::Play:
        // The page action is a toggle, so sending it while already playing would pause.
        return state.is_playing ? std::nullopt : std::optional<std::string_view>("play_pause");
    case MediaPlayerCommand::Pause:
    case MediaPlayerCommand::Stop:
        return state.is_playing ? std::optional<std::string_view>("play_pause") : std::nullopt;
    case MediaPlayerCommand::Next:
        return state.has_track ? std::optional<std::string_view>("next") : std::nullopt;
    case MediaPlayerCommand::Previous:
        return state.has_track ? std::optional<std::string_view>("previous") : std::nullopt;
    case MediaPlayerCommand::Raise:
    case MediaPlayerCommand::Quit:
        break;
    }
    return std::nullopt;
}

std::optional<std::string_view> action_for_shuffle(bool shuffle, DockPlaybackState state)
{
    if (!state.has_track || shuffle == state.shuffle_enabled)
        return std::nullopt;
    return "toggle_shuffle";
}

shell::Result<std::optional<std::string_view>> action_for_loop_status(std::string_view loop, DockPlaybackState state)
{
    // Checked before the track, so an unknown word is an error even without one.
    if (loop != "None" && loop != "Track" && loop != "Playlist")
        return shell::Error("unknown loop status \"" + std::string(loop) + "\": expected None, Track or Playlist");
    // Track and Playlist both mean repeat on, so writing Track while repeat is enabled sends
    // nothing.
    bool repeat = loop != "None";
    if (!state.has_track || repeat == state.repeat_enabled)
        return std::optional<std::string_view>();
    return std::optional<std::string_view>("toggle_repeat");
}

}
