#pragma once

// The program's own commands as typed requests, decoded once from a page's
// call before anything runs: the handlers never see the call's JSON.

#include "dock/now_playing.h"
#include "dock/playback_state.h"
#include "shell/command.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tessaly::web {

struct SyncPlaybackState {
    dock::DockPlaybackState state;
};

struct SyncNowPlaying {
    dock::NowPlaying playing;
};

struct OpenExternalUrl {
    // As the page gave it; the handler decides what may be opened.
    std::string url;
};

struct TriggerUpdateDialog { };

using CommandRequest = std::variant<SyncPlaybackState, SyncNowPlaying, OpenExternalUrl, TriggerUpdateDialog>;

// Whether `name` is one of the program's commands.
bool is_command(std::string_view name);

// The request of a call of one of the program's commands. A call whose
// arguments do not decode is rejected with the argument error, and so is
// answered already when this gives nothing.
std::optional<CommandRequest> decode_command(shell::Invoke&);

}
