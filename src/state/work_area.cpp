/*
 * Compares rectangles with monitors and limits window sizes to the space a monitor offers. The
 * monitor picked by shared area can be handed to the room calculation, whose result can serve as
 * the limit for the minimum size. Sizes are compared in physical pixels, so the configured minimum
 * is scaled first. A missing monitor or minimum is an empty optional, kept apart from a failed
 * window query, which is returned as an error.
 */
#include "state/work_area.h"

#include "shell/context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tessaly::state {

namespace {

// Length shared by two spans on one axis, zero when they are apart or only touch. Spans 0 to 1920
// and 1800 to 2200 give min(1920, 2200) - max(0, 1800) = 120. The 64-bit type leaves room for
// start plus length and for a negative difference.
std::int64_t overlap(std::int64_t start, std::int64_t length, std::int64_t other_start, std::int64_t other_length)
{
    return std::max<std::int64_t>(
        0, std::min(start + length, other_start + other_length) - std::max(start, other_start));
}

// The configured minimum of the window's label, in the window's physical pixels.
shell::Result<std::optional<shell::PhysicalSize>> configured_minimum(
    const shell::AppHandle& app, const shell::Window& window)
{
    const auto& windows = app.context().windows;
    auto settings = std::find_if(
        windows.begin(), windows.end(), [&](const auto& entry) { return entry.label == window.label(); });
    if (settings == windows.end() || !settings->min_inner_size)
        return std::optional<shell::PhysicalSize>();
    TRY(auto scale, window.scale_factor());
    auto physical = [scale](double side) { return static_cast<std::uint32_t>(std::lround(side * scale)); };
    return std::optional<shell::PhysicalSize>(
        shell::PhysicalSize { physical(settings->min_inner_size->width), physical(settings->min_inner_size->height) });
}

}

shell::PhysicalSize at_most(shell::PhysicalSize size, shell::PhysicalSize limit)
{
    return { std::min(size.width, limit.width), std::min(size.height, limit.height) };
}

std::optional<shell::Monitor> monitor_showing(
    const shell::PhysicalRect& rect, const std::vector<shell::Monitor>& monitors)
{
    std::optional<shell::Monitor> best;
    std::int64_t best_area = 0;
    for (const auto& monitor : monitors) {
        auto area = overlap(rect.position.x, rect.size.width, monitor.position.x, monitor.size.width)
            * overlap(rect.position.y, rect.size.height, monitor.position.y, monitor.size.height);
        // Strictly greater, so a monitor sharing no area is never chosen and the earlier of two
        // equal ones stays.
        if (area > best_area) {
            best = monitor;
            best_area = area;
        }
    }
    return best;
}

shell::Result<std::optional<shell::PhysicalSize>> room_for_window(
    const shell::AppHandle& app, const shell::Window& window, std::optional<shell::Monitor> monitor)
{
    if (!monitor) {
        TRY(monitor, window.current_monitor());
    }
    if (!monitor) {
        // A window not placed yet opens on the first monitor.
        TRY(auto monitors, app.monitors());
        if (monitors.empty())
            return std::optional<shell::PhysicalSize>();
        monitor = monitors.front();
    }
    TRY(auto inner, window.inner_size());
    TRY(auto outer, window.outer_size());
    // Compared before subtracting because the sides are unsigned: an outer size smaller than the
    // inner one would wrap to a huge value.
    shell::PhysicalSize chrome { outer.width > inner.width ? outer.width - inner.width : 0,
        outer.height > inner.height ? outer.height - inner.height : 0 };
    return std::optional<shell::PhysicalSize>(shell::work_area_inner_size(*monitor, chrome));
}

shell::Result<void> fit_minimum_into(const shell::AppHandle& app, shell::Window& window, shell::PhysicalSize room)
{
    TRY(auto minimum, configured_minimum(app, window));
    // at_most changes the minimum only if a side exceeds the room: 800x900 in a room of 1280x700
    // becomes 800x700, while 800x600 is left alone.
    if (minimum && at_most(*minimum, room) != *minimum) {
        TRY_VOID(window.set_min_inner_size(at_most(*minimum, room)));
    }
    return {};
}

}
