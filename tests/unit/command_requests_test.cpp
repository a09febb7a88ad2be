/*
 * Passes command names and JSON arguments to `decode_command` and checks both ways it can answer:
 * the request it returns and the message it gives to the reject callback. One helper builds the
 * call and gathers the two, a table goes through accepted and rejected argument shapes, and a
 * second test looks at the values inside accepted requests.
 */
#include "web/command_requests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaly::web {
namespace {

using nlohmann::json;

struct Decoded {
    std::optional<CommandRequest> request;
    std::string rejected;
};

Decoded decode(const std::string& command, const std::string& raw_args)
{
    Decoded decoded;
    shell::Invoke invoke;
    invoke.command = command;
    invoke.raw_args = raw_args;
    // Parsed from the same text as `raw_args`, so the two agree; text that is not JSON throws
    // here, before any decoding.
    invoke.args = json::parse(raw_args);
    // Writes into the local `decoded`, so the callback may run only while this function does.
    invoke.reject = [&](std::string error) { decoded.rejected = std::move(error); };
    decoded.request = decode_command(invoke);
    return decoded;
}

TEST(CommandRequests, EachCommandDecodesItsArgumentsOnceWithTheArgumentErrors)
{
    struct Case {
        const char* name;
        const char* command;
        const char* args;
        // Empty means the command is accepted: no message may come, and there must be a request.
        std::string error;
    };
    // A missing key and a null value are told apart in the message, and the state may come as a
    // plain array of its four values as well as an object.
    const Case cases[] = {
        { "state valid", "sync_dock_playback_state", R"({"state":[true,false,true,false]})", "" },
        { "state absent", "sync_dock_playback_state", "{}",
            "invalid args `state` for command `sync_dock_playback_state`: command sync_dock_playback_state missing "
            "required key state" },
        { "state null", "sync_dock_playback_state", R"({"state":null})",
            "invalid args `state` for command `sync_dock_playback_state`: invalid type: null, expected struct "
            "DockPlaybackStatePayload" },
        { "state field of a wrong type", "sync_dock_playback_state",
            R"({"state":{"hasTrack":true,"isPlaying":null,"shuffleEnabled":true,"repeatEnabled":true}})",
            "invalid args `state` for command `sync_dock_playback_state`: invalid type: null, expected a boolean" },
        { "url valid", "open_external_url", R"({"url":"https://example.com/"})", "" },
        { "url absent", "open_external_url", "{}",
            "invalid args `url` for command `open_external_url`: command open_external_url missing required key url" },
        { "url null", "open_external_url", R"({"url":null})",
            "invalid args `url` for command `open_external_url`: invalid type: null, expected a string" },
        { "url wrong type", "open_external_url", R"({"url":["https://example.com/"]})",
            "invalid args `url` for command `open_external_url`: invalid type: sequence, expected a string" },
        { "now playing absent", "sync_now_playing", "{}",
            "invalid args `nowPlaying` for command `sync_now_playing`: command sync_now_playing missing required key "
            "nowPlaying" },
        { "update dialog ignores its arguments", "trigger_update_dialog", R"({"url":5})", "" },
        { "not a command", "sync_everything", "{}", "Command sync_everything not found" },
    };
    for (const auto& c : cases) {
        auto decoded = decode(c.command, c.args);
        EXPECT_EQ(decoded.rejected, c.error) << c.name;
        EXPECT_EQ(decoded.request.has_value(), c.error.empty()) << c.name;
    }
}

TEST(CommandRequests, TheRequestCarriesTheDecodedValues)
{
    // The alternating values would expose two neighbouring fields swapped, and the extra `title`
    // key must not cause a rejection.
    auto state = decode("sync_dock_playback_state",
        R"({"state":{"hasTrack":true,"isPlaying":false,)"
        R"("shuffleEnabled":true,"repeatEnabled":false,"title":"x"}})");
    ASSERT_TRUE(state.request);
    // std::get throws for any other alternative, so the kind is settled first.
    ASSERT_TRUE(std::holds_alternative<SyncPlaybackState>(*state.request));
    EXPECT_EQ(
        std::get<SyncPlaybackState>(*state.request).state, (dock::DockPlaybackState { true, false, true, false }));

    // Spaces come through as sent: decoding asks for a string, not for a well-formed URL.
    auto url = decode("open_external_url", R"({"url":"  https://example.com/a b "})");
    ASSERT_TRUE(url.request);
    EXPECT_EQ(std::get<OpenExternalUrl>(*url.request).url, "  https://example.com/a b ");

    EXPECT_TRUE(is_command("trigger_update_dialog"));
    EXPECT_FALSE(is_command("Trigger_update_dialog"));
}

}
}
