#pragma once

// Keeps windows inside the screen they open on. A size saved on a larger or
// denser screen, or a minimum size taller than a small screen, would
// otherwise put the window's edges, and its title bar's buttons, out of
// reach.

#include "shell/app_handle.h"
#include "shell/geometry.h"
#include "shell/result.h"
#include "shell/window.h"

#include <optional>
#include <vector>

namespace tessaly::state {

// `size`, made no larger than `limit` either way.
shell::PhysicalSize at_most(shell::PhysicalSize size, shell::PhysicalSize limit);

// The monitor that shows the largest part of the rectangle; nothing when
// none shows any of it.
std::optional<shell::Monitor> monitor_showing(const shell::PhysicalRect&, const std::vector<shell::Monitor>&);

// The inner size the window can have on `monitor` (or, without one, on the
// monitor it is on, else the first one), with what it has around its page
// now; nothing when there is no monitor. Main thread only.
shell::Result<std::optional<shell::PhysicalSize>> room_for_window(
    const shell::AppHandle&, const shell::Window&, std::optional<shell::Monitor> monitor);

// Lowers the window's configured minimum size to `room` where it would not
// fit. Main thread only.
shell::Result<void> fit_minimum_into(const shell::AppHandle&, shell::Window&, shell::PhysicalSize room);

}
