#pragma once

#include "shell/app_handle.h"

namespace tessaly::update {

// Starts the interactive update check as a task of its own and returns at
// once; its outcome is shown to the user in dialogs.
void check_for_updates(shell::AppHandle app);

}
