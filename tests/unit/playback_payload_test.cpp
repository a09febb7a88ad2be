/*
 * Checks how a page's JSON arguments become a DockPlaybackState, and which message comes back when
 * they cannot. One table pairs argument texts with the state they must give, the other pairs them
 * with the exact refusal message. Both loops decode with the same key and command name, so the
 * rows of a table differ in their JSON text alone.
 */
#include "web/playback_payload.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using dock::DockPlaybackState;

// The array form has no names, so its values count by position: hasTrack, isPlaying,
// shuffleEnabled, repeatEnabled, the same order as the fields of the expected state.
TEST(PlaybackPayload, AcceptsTheObjectAndArrayForms)
{
    struct Case {
        const char* args;
        DockPlaybackState state;
    };
    // In the second row the nested hasTrack of 1 must neither set the flag nor be refused as a
    // number or a duplicate.
    const Case cases[] = {
        { R"({"state":{"hasTrack":true,"isPlaying":false,"shuffleEnabled":true,"repeatEnabled":false}})",
            { true, false, true, false } },
        // Order of keys does not matter; other keys, nested or not, are dropped.
        { R"({"state":{"repeatEnabled":true,"title":"Song","isPlaying":true,"meta":{"hasTrack":1},"hasTrack":false,"shuffleEnabled":false}})",
            { false, true, false, true } },
        { R"({"state":[true,true,false,true]})", { true, true, false, true } },
        // Other arguments beside the state are not looked at.
        { R"({"other":[1,{"state":null}],"state":[false,false,false,false]})", { false, false, false, false } },
        // A state given twice in the argument object: the last one counts.
        { R"({"state":null,"state":[true,false,false,false]})", { true, false, false, false } },
    };
    for (const auto& c : cases) {
        auto decoded = web::decode_playback_payload(c.args, "state", "sync_dock_playback_state");
        // Stops at a refused row, because the next line reads a value that a refusal does not
        // have.
        ASSERT_TRUE(decoded.ok()) << c.args << ": " << decoded.error().message();
        EXPECT_EQ(decoded.value(), c.state) << c.args;
    }
}

// A bad value is reported when it is reached, a missing field only once the object has been read
// through: {"hasTrack":"yes"} lacks three fields, yet the string is what gets reported. Of several
// missing fields, the first in the struct's order is named.
TEST(PlaybackPayload, RefusesWithTheDetailOfTheFirstProblem)
{
    struct Case {
        const char* args;
        const char* detail;
    };
    // A repeated key is refused before its second value is looked at, so true followed by 1 gives
    // the duplicate message. In arrays, [true,"x"] fails on the string before its length matters,
    // while a fifth element is refused by count whatever its type. Keys are case-sensitive:
    // "State" counts as missing.
    const Case cases[] = {
        { R"({})", "command sync_dock_playback_state missing required key state" },
        { R"({"State":[true,true,true,true]})", "command sync_dock_playback_state missing required key state" },
        { R"({"state":null})", "invalid type: null, expected struct DockPlaybackStatePayload" },
        { R"({"state":"playing"})", "invalid type: string \"playing\", expected struct DockPlaybackStatePayload" },
        { R"({"state":7})", "invalid type: integer `7`, expected struct DockPlaybackStatePayload" },
        { R"({"state":true})", "invalid type: boolean `true`, expected struct DockPlaybackStatePayload" },
        { R"({"state":{"hasTrack":true,"shuffleEnabled":true}})", "missing field `isPlaying`" },
        { R"({"state":{}})", "missing field `hasTrack`" },
        { R"({"state":{"hasTrack":true,"isPlaying":1,"shuffleEnabled":true,"repeatEnabled":true}})",
            "invalid type: integer `1`, expected a boolean" },
        { R"({"state":{"hasTrack":true,"isPlaying":null,"shuffleEnabled":true,"repeatEnabled":true}})",
            "invalid type: null, expected a boolean" },
        { R"({"state":{"hasTrack":"yes"}})", "invalid type: string \"yes\", expected a boolean" },
        { R"({"state":{"hasTrack":1.5}})", "invalid type: floating point `1.5`, expected a boolean" },
        { R"({"state":{"hasTrack":{}}})", "invalid type: map, expected a boolean" },
        { R"({"state":{"hasTrack":[true]}})", "invalid type: sequence, expected a boolean" },
        { R"({"state":{"hasTrack":true,"hasTrack":false,"isPlaying":true,"shuffleEnabled":true,"repeatEnabled":true}})",
            "duplicate field `hasTrack`" },
        // Problems are reported in the order they are written.
        { R"({"state":{"isPlaying":0,"isPlaying":true}})", "invalid type: integer `0`, expected a boolean" },
        { R"({"state":{"repeatEnabled":true,"repeatEnabled":1}})", "duplicate field `repeatEnabled`" },
        { R"({"state":[true,true,true]})",
            "invalid length 3, expected struct DockPlaybackStatePayload with 4 elements" },
        { R"({"state":[]})", "invalid length 0, expected struct DockPlaybackStatePayload with 4 elements" },
        { R"({"state":[true,true,true,true,true]})", "invalid length 5, expected fewer elements in array" },
        { R"({"state":[true,true,true,true,"extra"]})", "invalid length 5, expected fewer elements in array" },
        { R"({"state":[true,"x"]})", "invalid type: string \"x\", expected a boolean" },
        { R"({"state":[true,false,null,true]})", "invalid type: null, expected a boolean" },
    };
    for (const auto& c : cases) {
        auto decoded = web::decode_playback_payload(c.args, "state", "sync_dock_playback_state");
        ASSERT_FALSE(decoded.ok()) << c.args;
        // The whole message is compared, so a change of wording or of the quotes around a name
        // fails here.
        EXPECT_EQ(decoded.error().message(), c.detail) << c.args;
    }
}

}
}
