#pragma once

// Geometry in the window system's desktop coordinates. Physical values are
// device pixels (logical pixels times the scale factor).

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::shell {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1.0;
    // The part that windows may take: the monitor without the panels and
    // docks the desktop keeps on it. Nothing when the desktop does not say.
    std::optional<PhysicalRect> work_area;

    PhysicalRect usable_area() const { return work_area.value_or(PhysicalRect { position, size }); }

    // Whether a point lies on this monitor: left and top edges inclusive,
    // right and bottom edges exclusive.
    bool contains(PhysicalPosition point) const
    {
        return point.x >= position.x && point.x - position.x < static_cast<std::int64_t>(size.width)
            && point.y >= position.y && point.y - position.y < static_cast<std::int64_t>(size.height);
    }
};

// The largest inner size whose window, with `chrome` around its page (the
// frame, a menu bar), fits in the monitor's work area; at least one pixel
// each way.
inline PhysicalSize work_area_inner_size(const Monitor& monitor, PhysicalSize chrome)
{
    auto room = [](std::uint32_t area, std::uint32_t taken) { return area > taken ? area - taken : 1; };
    auto area = monitor.usable_area();
    return { room(area.size.width, chrome.width), room(area.size.height, chrome.height) };
}

}
