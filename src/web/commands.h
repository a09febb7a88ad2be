#pragma once

// The program's own commands, which every page in every window may call.

#include "shell/app_handle.h"
#include "shell/command.h"

namespace tessaly::web {

// Runs sync_dock_playback_state, open_external_url or trigger_update_dialog;
// returns false for any other name, which the bridge then reports as not found.
bool handle_command(shell::AppHandle, shell::Invoke&);

}
