/*
 * Converts the page's JSON report into a dock::NowPlaying, or into an error text. One reader goes
 * through all the steps and holds the first error; the helpers return placeholder values after a
 * failure, so their results count only while the reader has not failed. The decoder checks for
 * that once at the end, before anything is returned. Fields are read in a fixed order, which
 * decides the error reported when several are wrong.
 */
#include "web/now_playing_payload.h"

#include "dock/now_playing_limits.h"
#include "shell/arguments.h"

#include <cmath>

namespace tessaly::web {

namespace {

using Json = nlohmann::json;

// The first error found while reading, as the detail text.
class NowPlayingReader {
public:
    bool failed() const { return m_error.has_value(); }
    // Needs failed() to be true: without an error there is nothing to dereference.
    const std::string& error() const { return *m_error; }

    void fail(std::string detail)
    {
        // Later errors are ignored, as they may only follow from the first.
        if (!m_error)
            m_error = std::move(detail);
    }

    // Returns a pointer into `object`, valid as long as that JSON value is. A field that is
    // present but null gives a pointer to the null, not nullptr, so callers can tell "null" from
    // "missing".
    const Json* field(const Json& object, const char* key)
    {
        auto found = object.find(key);
        if (found == object.end()) {
            fail(std::string("missing field `") + key + "`");
            return nullptr;
        }
        return &*found;
    }

    std::string text(const Json& object, const char* key, bool required = true)
    {
        // Lets callers read several fields in a row without checking after each one.
        if (failed())
            return {};
        auto found = object.find(key);
        if (found == object.end()) {
            // A missing optional field is an empty string and no error; one that is present must
            // still be a string, so null is refused.
            if (required)
                fail(std::string("missing field `") + key + "`");
            return {};
        }
        if (!found->is_string()) {
            fail(shell::invalid_type(*found, "a string"));
            return {};
        }
        return found->get<std::string>();
    }

    double number(const Json& value, std::string_view what)
    {
        if (failed())
            return 0;
        if (!value.is_number()) {
            fail(shell::invalid_type(value, "f64"));
            return 0;
        }
        double number = value.get<double>();
        // Zero passes; `what` names the accepted range in the message.
        if (!std::isfinite(number) || number < 0) {
            fail("invalid value: " + shell::describe_json_value(value) + ", expected " + std::string(what));
            return 0;
        }
        return number;
    }

private:
    std::optional<std::string> m_error;
};

std::optional<dock::TrackInfo> read_track(NowPlayingReader& reader, const Json& value)
{
    // Null is a valid report of no track, so the reader is not marked as failed.
    if (value.is_null())
        return std::nullopt;
    if (!value.is_object()) {
        reader.fail(shell::invalid_type(value, "struct MediaMetadata"));
        return std::nullopt;
    }
    dock::TrackInfo track;
    track.title = reader.text(value, "title");
    track.artist = reader.text(value, "artist");
    track.album = reader.text(value, "album");
    const Json* artwork = reader.failed() ? nullptr : reader.field(value, "artwork");
    // The unfinished track may be returned here because the recorded error makes
    // decode_now_playing() discard it.
    if (!artwork)
        return track;
    if (!artwork->is_array()) {
        reader.fail(shell::invalid_type(*artwork, "a sequence"));
        return track;
    }
    // A bad text field does not end the loop: the remaining images are read as empty strings and
    // dropped with the rest of the report.
    for (const auto& image : *artwork) {
        if (!image.is_object()) {
            reader.fail(shell::invalid_type(image, "struct MediaImage"));
            return track;
        }
        dock::ArtworkImage read;
        read.src = reader.text(image, "src");
        read.sizes = reader.text(image, "sizes", false);
        read.type = reader.text(image, "type", false);
        track.artwork.push_back(std::move(read));
    }
    return track;
}

std::optional<dock::PositionState> read_position(NowPlayingReader& reader, const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_object()) {
        reader.fail(shell::invalid_type(value, "struct MediaPositionState"));
        return std::nullopt;
    }
    dock::PositionState position;
    // A null duration is accepted and leaves the value unset, which also switches off the
    // comparison with the position below.
    if (const Json* duration = reader.field(value, "duration"); duration && !duration->is_null())
        position.duration = reader.number(*duration, "a duration of 0 or more seconds");
    if (const Json* at = reader.failed() ? nullptr : reader.field(value, "position"))
        position.position = reader.number(*at, "a position of 0 or more seconds");
    // Not read with number(), which would refuse negative values: a rate of -1 is accepted, while
    // 0 is an error.
    if (const Json* rate = reader.failed() ? nullptr : reader.field(value, "playbackRate")) {
        if (!rate->is_number())
            reader.fail(shell::invalid_type(*rate, "f64"));
        else if (!std::isfinite(rate->get<double>()) || rate->get<double>() == 0)
            reader.fail("invalid value: " + shell::describe_json_value(*rate) + ", expected a non-zero playback rate");
        else
            position.playback_rate = rate->get<double>();
    }
    // Waits until both values are known to be good. With a duration of 180, a position of 180
    // passes and 181 fails.
    if (!reader.failed() && position.duration && position.position > *position.duration)
        reader.fail("invalid value: position beyond the duration");
    return position;
}

}

shell::Result<dock::NowPlaying> decode_now_playing(const Json& value)
{
    if (!value.is_object())
        return shell::Error(shell::invalid_type(value, "struct NowPlaying"));
    NowPlayingReader reader;
    dock::NowPlaying playing;
    // Nothing has been read yet, so this field needs no check for an earlier failure, unlike the
    // ones below.
    if (const Json* metadata = reader.field(value, "metadata"))
        playing.metadata = read_track(reader, *metadata);
    playing.playback_state = reader.text(value, "playbackState");
    // The check for failure comes first for clarity of the rule: the empty string left by a failed
    // read is not a state of its own.
    if (!reader.failed() && playing.playback_state != "none" && playing.playback_state != "paused"
        && playing.playback_state != "playing")
        reader.fail("unknown variant `" + playing.playback_state + "`, expected one of `none`, `paused`, `playing`");
    if (const Json* position = reader.failed() ? nullptr : reader.field(value, "position"))
        playing.position = read_position(reader, *position);
    if (const Json* actions = reader.failed() ? nullptr : reader.field(value, "actions")) {
        if (!actions->is_array()) {
            reader.fail(shell::invalid_type(*actions, "a sequence"));
        } else {
            for (const auto& action : *actions) {
                if (!action.is_string()) {
                    reader.fail(shell::invalid_type(action, "a string"));
                    // One bad entry refuses the whole report, so the rest need not be read.
                    break;
                }
                playing.actions.push_back(action.get<std::string>());
            }
        }
    }
    // Must come before `playing` is used, which may be half filled after an error.
    if (reader.failed())
        return shell::Error(reader.error());
    // The limits are applied last, to a report already known to be well formed.
    return dock::bounded(std::move(playing));
}

}
