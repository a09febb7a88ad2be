/*
 * Turns a page's call into a typed request by looking up its name in a table of decoders and
 * running the one found. A decoder gives either a request or nothing, having rejected the call in
 * that case, so a caller must not answer it again. The same table answers is_command, so the two
 * cannot disagree on which names exist.
 */
#include "web/command_requests.h"

#include "shell/arguments.h"
#include "web/now_playing_payload.h"
#include "web/playback_payload.h"

#include <algorithm>

namespace tessaly::web {

namespace {

std::optional<CommandRequest> decode_sync_playback_state(shell::Invoke& invoke)
{
    constexpr std::string_view command = "sync_dock_playback_state";
    // From the call's text: a key given twice must be refused.
    auto state = decode_playback_payload(invoke.raw_args, "state", command);
    if (!state) {
        invoke.reject(shell::invalid_args("state", command, state.error().message()));
        return std::nullopt;
    }
    return SyncPlaybackState { state.value() };
}

std::optional<CommandRequest> decode_sync_now_playing(shell::Invoke& invoke)
{
    shell::Arguments arguments(invoke, sync_now_playing_command);
    auto value = arguments.required<nlohmann::json>(now_playing_key);
    // The missing or mistyped argument has already been reported by required, so only the content
    // errors below need a fail.
    if (!value)
        return std::nullopt;
    auto playing = decode_now_playing(*value);
    if (!playing) {
        arguments.fail(now_playing_key, playing.error().message());
        return std::nullopt;
    }
    return SyncNowPlaying { std::move(playing.value()) };
}

std::optional<CommandRequest> decode_open_external_url(shell::Invoke& invoke)
{
    shell::Arguments arguments(invoke, "open_external_url");
    auto url = arguments.required<std::string>("url");
    if (!url)
        return std::nullopt;
    return OpenExternalUrl { std::move(*url) };
}

std::optional<CommandRequest> decode_trigger_update_dialog(shell::Invoke&)
{
    // Takes no arguments and ignores any given.
    return TriggerUpdateDialog {};
}

struct Decoder {
    std::string_view command;
    std::optional<CommandRequest> (*decode)(shell::Invoke&);
};

// A new command needs a row here and its request type among the alternatives of CommandRequest.
constexpr Decoder decoders[] = {
    { "sync_dock_playback_state", decode_sync_playback_state },
    { sync_now_playing_command, decode_sync_now_playing },
    { "open_external_url", decode_open_external_url },
    { "trigger_update_dialog", decode_trigger_update_dialog },
};

const Decoder* decoder_for(std::string_view name)
{
    // Iterators over a plain array are pointers, so the row found can be returned directly, and it
    // lives as long as the program.
    auto found = std::find_if(
        std::begin(decoders), std::end(decoders), [&](const Decoder& each) { return each.command == name; });
    return found == std::end(decoders) ? nullptr : found;
}

}

bool is_command(std::string_view name)
{
    return decoder_for(name) != nullptr;
}

std::optional<CommandRequest> decode_command(shell::Invoke& invoke)
{
    const auto* decoder = decoder_for(invoke.command);
    // handle_command asks is_command first and does not get here with an unknown name; this
    // answers any caller that did not ask.
    if (!decoder) {
        invoke.reject("Command " + invoke.command + " not found");
        return std::nullopt;
    }
    return decoder->decode(invoke);
}

}
