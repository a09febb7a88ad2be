#pragma once

// Geometry in the window system's desktop coordinates. Physical values are
// device pixels (logical pixels times the scale factor).

#include <cstdint>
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

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1.0;

    // Whether a point lies on this monitor: left and top edges inclusive,
    // right and bottom edges exclusive.
    bool contains(PhysicalPosition point) const
    {
        return point.x >= position.x && point.x - position.x < static_cast<std::int64_t>(size.width)
            && point.y >= position.y && point.y - position.y < static_cast<std::int64_t>(size.height);
    }
};

}
