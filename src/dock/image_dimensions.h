#pragma once

// The pixel size an image declares in its header, read without decoding it,
// so that a cover too large for the desktop to decode is never handed on.

#include "shell/result.h"

#include <cstdint>
#include <string_view>

namespace tessaly::dock {

struct ImageDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const ImageDimensions&) const = default;
};

// Covers wider or taller than this are refused: the desktop decodes the
// whole picture before it scales it to a few hundred pixels.
inline constexpr std::uint32_t cover_max_side = 4096;

// The width and height a PNG, JPEG, WebP or GIF image declares (for a GIF
// the canvas that holds all of its frames); an error for any other kind, a
// header cut short, or a size of zero.
shell::Result<ImageDimensions> read_image_dimensions(std::string_view bytes);

// The cover's size when its header can be read and neither side exceeds
// cover_max_side; otherwise an error naming why it is refused.
shell::Result<ImageDimensions> check_cover_dimensions(std::string_view bytes);

}
