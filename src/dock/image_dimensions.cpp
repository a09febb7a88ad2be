/*
 * Finds an image's pixel size by walking its header bytes, without decoding any pixels.
 * read_image_dimensions() picks one of four format readers by the leading signature, and each
 * reads through Bytes, whose empty results for offsets past the end become "cut short" errors. The
 * readers may return a zero side; the shared check after them turns that into an error.
 * check_cover_dimensions() then adds the size limit for covers.
 */
#include "dock/image_dimensions.h"

#include <algorithm>
#include <optional>
#include <string>

namespace tessaly::dock {

namespace {

// Reads fixed-width numbers at an offset; nothing when the bytes end first.
class Bytes {
public:
    explicit Bytes(std::string_view bytes)
        : m_bytes(bytes)
    {
    }

    std::size_t size() const { return m_bytes.size(); }

    std::optional<std::uint32_t> byte(std::size_t at) const
    {
        if (at >= m_bytes.size())
            return std::nullopt;
        // Through unsigned char, since a plain char may be signed and 0xFF would then widen to a
        // huge value instead of 255.
        return static_cast<unsigned char>(m_bytes[at]);
    }

    std::optional<std::uint32_t> big_endian(std::size_t at, std::size_t width) const
    {
        return read(at, width, [&](std::size_t i) { return at + i; });
    }

    std::optional<std::uint32_t> little_endian(std::size_t at, std::size_t width) const
    {
        // Reads from the last byte back to the first: for the bytes 01 02 the positions are 1,
        // then 0, which gives 0x0201.
        return read(at, width, [&](std::size_t i) { return at + width - 1 - i; });
    }

    bool has(std::size_t at, std::string_view text) const
    {
        // The offset is checked first because substr() throws when it lies beyond the end.
        return at <= m_bytes.size() && m_bytes.substr(at).starts_with(text);
    }

private:
    template<typename Position>
    std::optional<std::uint32_t> read(std::size_t at, std::size_t width, Position position) const
    {
        // Subtracting after the first test keeps the sum of offset and width from wrapping around.
        if (at > m_bytes.size() || m_bytes.size() - at < width)
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = (value << 8) | static_cast<unsigned char>(m_bytes[position(i)]);
        return value;
    }

    std::string_view m_bytes;
};

shell::Error cut_short(std::string_view kind)
{
    return shell::Error("the " + std::string(kind) + " image's header is cut short");
}

// The signature, then the IHDR chunk, which must come first.
shell::Result<ImageDimensions> png_dimensions(const Bytes& bytes)
{
    // The eight signature bytes, the chunk's four-byte length and its four-byte type come before
    // the width, hence offset 16.
    auto width = bytes.big_endian(16, 4);
    auto height = bytes.big_endian(20, 4);
    if (!width || !height)
        return cut_short("PNG");
    if (!bytes.has(12, "IHDR"))
        return shell::Error("the PNG image does not start with its header chunk");
    return ImageDimensions { *width, *height };
}

// Markers after the start of image, each with a length but the few that
// stand alone, until the frame header (SOF0 to SOF15 but DHT, JPG and DAC).
shell::Result<ImageDimensions> jpeg_dimensions(const Bytes& bytes)
{
    // Skips the two-byte start of image that the caller has already matched.
    std::size_t at = 2;
    for (;;) {
        auto lead = bytes.byte(at);
        if (!lead)
            return cut_short("JPEG");
        if (*lead != 0xFF)
            return shell::Error("the JPEG image has no marker where one belongs");
        // Any number of fill bytes may come before a marker.
        while (bytes.byte(at + 1) == 0xFFu)
            ++at;
        auto marker = bytes.byte(at + 1);
        if (!marker)
            return cut_short("JPEG");
        // From here on the offset points at the segment's length field, or at the next marker when
        // this one stands alone.
        at += 2;
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD8))
            continue;
        if (*marker == 0xD9 || *marker == 0xDA)
            return shell::Error("the JPEG image has no frame header before its data");
        auto length = bytes.big_endian(at, 2);
        if (!length)
            return cut_short("JPEG");
        // The length counts its own two bytes. Refusing less also keeps the walk moving: a length
        // of 0 would leave the offset where it is.
        if (*length < 2)
            return shell::Error("the JPEG image has a segment of a wrong length");
        bool frame = *marker >= 0xC0 && *marker <= 0xCF && *marker != 0xC4 && *marker != 0xC8 && *marker != 0xCC;
        if (frame) {
            // The two length bytes and one byte of sample precision come first, and the height is
            // stored before the width.
            auto height = bytes.big_endian(at + 3, 2);
            auto width = bytes.big_endian(at + 5, 2);
            if (!width || !height)
                return cut_short("JPEG");
            return ImageDimensions { *width, *height };
        }
        // For a first segment with its marker at 2 and its length field at 4, a length of 16 leads
        // to the next marker at 20.
        at += *length;
    }
}

// RIFF, WEBP, then the first chunk: a lossy frame (VP8), a lossless one
// (VP8L), or the extended header (VP8X) with the canvas size.
shell::Result<ImageDimensions> webp_dimensions(const Bytes& bytes)
{
    if (bytes.has(12, "VP8 ")) {
        // The chunk header ends at 20; three bytes of frame tag and three of start code put the
        // width at 26.
        auto width = bytes.little_endian(26, 2);
        auto height = bytes.little_endian(28, 2);
        if (!width || !height)
            return cut_short("WebP");
        if (!bytes.has(23, "\x9D\x01\x2A"))
            return shell::Error("the WebP image's frame has no start code");
        // The top two bits of each field are a scaling hint, not part of the size.
        return ImageDimensions { *width & 0x3FFF, *height & 0x3FFF };
    }
    if (bytes.has(12, "VP8L")) {
        auto bits = bytes.little_endian(21, 4);
        if (!bits)
            return cut_short("WebP");
        if (bytes.byte(20) != 0x2Fu)
            return shell::Error("the lossless WebP image has no signature");
        // Two 14-bit fields, each holding the side less one: 99 in the low field and 49 in the
        // next make 100x50.
        return ImageDimensions { (*bits & 0x3FFF) + 1, ((*bits >> 14) & 0x3FFF) + 1 };
    }
    if (bytes.has(12, "VP8X")) {
        // Four bytes of flags and reserved space follow the chunk header, then two 24-bit sides,
        // again stored less one.
        auto width = bytes.little_endian(24, 3);
        auto height = bytes.little_endian(27, 3);
        if (!width || !height)
            return cut_short("WebP");
        return ImageDimensions { *width + 1, *height + 1 };
    }
    // Below 16 bytes the first chunk's name is itself incomplete, so it cannot be called unknown.
    if (bytes.size() < 16)
        return cut_short("WebP");
    return shell::Error("the WebP image starts with an unknown chunk");
}

// A GIF's frames may reach beyond the logical screen it declares, and
// decoders grow the canvas to hold them: every frame's extent counts.
shell::Result<ImageDimensions> gif_dimensions(const Bytes& bytes)
{
    auto screen_width = bytes.little_endian(6, 2);
    auto screen_height = bytes.little_endian(8, 2);
    auto flags = bytes.byte(10);
    if (!screen_width || !screen_height || !flags)
        return cut_short("GIF");
    std::uint32_t width = *screen_width;
    std::uint32_t height = *screen_height;
    // The top bit says whether a table follows, and the low three bits give its size at three
    // bytes a colour: 0x87 means 3 * 256 = 768 bytes, 0x80 means 6, and 0x07 none.
    auto color_table
        = [](std::uint32_t packed) -> std::size_t { return (packed & 0x80) ? 3u * (2u << (packed & 0x07)) : 0u; };
    // Six signature bytes and seven of screen descriptor, then the global colour table if there is
    // one.
    std::size_t at = 13 + color_table(*flags);
    // Data sub-blocks: a length byte, that many bytes, until a length of zero.
    auto skip_sub_blocks = [&]() -> bool {
        for (;;) {
            auto length = bytes.byte(at);
            if (!length)
                return false;
            // Steps over the length byte as well, so the closing zero is consumed and the offset
            // ends on the next block.
            at += 1 + *length;
            if (*length == 0)
                return true;
        }
    };
    bool framed = false;
    for (;;) {
        auto introducer = bytes.byte(at);
        // Decoders show a GIF whose trailer is missing; one cut inside a
        // block, or before its first frame, has no size to trust.
        if (!introducer && framed)
            break;
        if (!introducer)
            return cut_short("GIF");
        if (*introducer == 0x3B)
            break;
        if (*introducer == 0x21) {
            // Passes the introducer and the extension's label; whatever the kind, the rest is
            // sub-blocks.
            at += 2;
            if (!skip_sub_blocks())
                return cut_short("GIF");
        } else if (*introducer == 0x2C) {
            auto left = bytes.little_endian(at + 1, 2);
            auto top = bytes.little_endian(at + 3, 2);
            auto frame_width = bytes.little_endian(at + 5, 2);
            auto frame_height = bytes.little_endian(at + 7, 2);
            auto frame_flags = bytes.byte(at + 9);
            if (!left || !top || !frame_width || !frame_height || !frame_flags)
                return cut_short("GIF");
            // On a screen 100 wide, a frame 50 wide placed at 80 widens the canvas to 130. Both
            // terms are 16-bit values, so the sum cannot overflow.
            width = std::max(width, *left + *frame_width);
            height = std::max(height, *top + *frame_height);
            // The descriptor, its colour table, the code size, the data.
            at += 10 + color_table(*frame_flags) + 1;
            if (!skip_sub_blocks())
                return cut_short("GIF");
            // Set only once the frame's data has been walked to its closing zero, so a file that
            // ends inside its first frame is still cut short.
            framed = true;
        } else {
            return shell::Error("the GIF image has an unknown block");
        }
    }
    return ImageDimensions { width, height };
}

}

shell::Result<ImageDimensions> read_image_dimensions(std::string_view data)
{
    Bytes bytes(data);
    // Stands as the answer when none of the signatures below match.
    shell::Result<ImageDimensions> found = shell::Error("not a PNG, JPEG, WebP or GIF image");
    if (data.starts_with("\x89PNG\r\n\x1a\n"))
        found = png_dimensions(bytes);
    else if (data.starts_with("\xFF\xD8"))
        found = jpeg_dimensions(bytes);
    else if (data.starts_with("GIF87a") || data.starts_with("GIF89a"))
        found = gif_dimensions(bytes);
    else if (data.starts_with("RIFF") && bytes.has(8, "WEBP"))
        found = webp_dimensions(bytes);
    if (found && (found.value().width == 0 || found.value().height == 0))
        return shell::Error("the image declares a size of " + std::to_string(found.value().width) + "x"
            + std::to_string(found.value().height) + " pixels");
    return found;
}

shell::Result<ImageDimensions> check_cover_dimensions(std::string_view bytes)
{
    TRY(auto size, read_image_dimensions(bytes));
    // The limit itself is allowed: 4096x4096 passes, while 4097x1 is refused.
    if (size.width > cover_max_side || size.height > cover_max_side)
        return shell::Error("the cover is " + std::to_string(size.width) + "x" + std::to_string(size.height)
            + " pixels, more than " + std::to_string(cover_max_side) + " on a side");
    return size;
}

}
