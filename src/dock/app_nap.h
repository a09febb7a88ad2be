#pragma once

// Keeps the process out of App Nap for its whole life, so that a hidden
// window's page goes on playing at full speed. On Linux the window shell
// watches the process's activities and stops slowing hidden pages down.

namespace tessaly::dock {

inline constexpr const char* app_nap_reason = "Preventing App Nap to allow background audio playback";

// Begins one user-initiated activity that allows idle system sleep (options
// 0xEFFFFF) and never ends it. Called once by the set-up step.
void disable_app_nap();

}
