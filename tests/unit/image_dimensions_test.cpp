/*
 * Checks that the pixel size of a cover is read from its leading bytes, and that covers over 4096
 * pixels on a side are refused. Small builders assemble PNG, JPEG, WebP and GIF files from byte
 * strings, with filler in place of most picture data, so a huge size costs nothing to test. The
 * tables then feed whole, cut and malformed files to the reader and to the check built on the same
 * sizes.
 */
#include "dock/image_dimensions.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace tessaly {
namespace {

// Builds the string byte by byte, so zero bytes are kept where a C string literal would end.
std::string bytes(std::initializer_list<unsigned> values)
{
    std::string out;
    for (unsigned value : values)
        out.push_back(static_cast<char>(value));
    return out;
}

// Highest byte first, as PNG and JPEG store numbers: 13 in four bytes gives 00 00 00 0D.
std::string big_endian(std::uint32_t value, int width)
{
    std::string out;
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// Lowest byte first, as WebP and GIF store numbers: 320 in two bytes gives 40 01.
std::string little_endian(std::uint32_t value, int width)
{
    std::string out;
    for (int shift = 0; shift < width * 8; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// The chunk length 13 is four bytes of width, four of height and five of settings. Width starts at
// byte 16 and height at byte 20, so a file cut to 22 bytes ends inside the height. Another chunk
// name gives a file whose size must not be believed.
std::string png_sized(std::uint32_t width, std::uint32_t height, const std::string& chunk = "IHDR")
{
    return std::string("\x89PNG\r\n\x1a\n", 8) + big_endian(13, 4) + chunk + big_endian(width, 4)
        + big_endian(height, 4) + bytes({ 8, 6, 0, 0, 0 }) + "crc and picture data";
}

// The length field counts its own two bytes, so 2 is the smallest valid value and a length of 1
// marks a broken file.
std::string jpeg_segment(unsigned marker, const std::string& body)
{
    return bytes({ 0xFF, marker }) + big_endian(static_cast<std::uint32_t>(body.size() + 2), 2) + body;
}

// The frame header comes after two other segments, so a reader has to step over them by their
// lengths. Height is stored before width, and a mix-up shows because most sizes used are not
// square.
std::string jpeg(std::uint32_t width, std::uint32_t height, unsigned frame_marker = 0xC0)
{
    return bytes({ 0xFF, 0xD8 }) + jpeg_segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14))
        + jpeg_segment(0xDB, std::string(65, '\x10'))
        + jpeg_segment(
            frame_marker, bytes({ 8 }) + big_endian(height, 2) + big_endian(width, 2) + bytes({ 1, 1, 0x11, 0 }))
        + jpeg_segment(0xDA, bytes({ 1, 1, 0, 0, 0x3F, 0 })) + "entropy-coded data" + bytes({ 0xFF, 0xD9 });
}

// The outer size counts the four bytes of WEBP, the chunk name and the chunk size besides the
// body, hence 12 more.
std::string riff(const std::string& chunk, const std::string& body)
{
    return "RIFF" + little_endian(static_cast<std::uint32_t>(body.size() + 12), 4) + "WEBP" + chunk
        + little_endian(static_cast<std::uint32_t>(body.size()), 4) + body;
}

// The sizes follow a three-byte frame tag and a three-byte start code. Only the low 14 bits of
// each are the size, the upper two being a scale, so 0xC000 | 100 must read as 100.
std::string webp_lossy(std::uint32_t width, std::uint32_t height)
{
    return riff("VP8 ",
        bytes({ 0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A }) + little_endian(width, 2) + little_endian(height, 2)
            + "frame data");
}

std::string webp_lossless(std::uint32_t width, std::uint32_t height)
{
    // Each side is stored less one in 14 bits, width lowest. A width of 16384 becomes 16383 and
    // fills its field completely, so a wrong mask or a forgotten one would show.
    std::uint32_t bits = (width - 1) | ((height - 1) << 14) | (1u << 28);
    return riff("VP8L", bytes({ 0x2F }) + little_endian(bits, 4) + "image stream");
}

// Canvas sides are stored less one in three bytes each, so 20000 is written as 19999.
std::string webp_extended(std::uint32_t width, std::uint32_t height)
{
    return riff("VP8X", bytes({ 0x10, 0, 0, 0 }) + little_endian(width - 1, 3) + little_endian(height - 1, 3))
        + "ALPH and VP8 chunks";
}

// A 10-byte descriptor followed by 5 bytes of image data: the code size, one block of two bytes
// with its length, and the empty block that ends the data.
std::string gif_frame(std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height)
{
    return bytes({ 0x2C }) + little_endian(left, 2) + little_endian(top, 2) + little_endian(width, 2)
        + little_endian(height, 2) + bytes({ 0x00, 0x02, 0x02, 0x4C, 0x01, 0x00 });
}

// The frames start at byte 27: 13 bytes of header and screen, 6 of colour table, 8 of extension.
// With one frame the trailer is byte 42, so cutting there removes the trailer alone, which is
// accepted, while cuts at 30 and 40 fall inside the frame.
std::string gif(std::uint32_t width, std::uint32_t height, const std::string& frames)
{
    // A two-colour global table, a graphic control extension, the frames.
    return "GIF89a" + little_endian(width, 2) + little_endian(height, 2) + bytes({ 0x80, 0, 0 })
        + bytes({ 0, 0, 0, 0xFF, 0xFF, 0xFF }) + bytes({ 0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00 }) + frames
        + bytes({ 0x3B });
}

struct Expected {
    std::uint32_t width;
    std::uint32_t height;
};

TEST(ImageDimensions, AreReadFromTheHeaderOfEachKind)
{
    struct Case {
        const char* name;
        std::string bytes;
        // Empty when the reader must fail.
        std::optional<Expected> size;
    };
    std::string full_png = png_sized(640, 480);
    std::string full_jpeg = jpeg(20000, 20000);
    // A GIF's size spans its screen and all its frames: a frame 20000 wide placed at 10 ends at
    // 20010, and a second one sets the height. The JPEG cut at 30 bytes ends in its second
    // segment, and the one cut five bytes from the frame marker ends within the height. A side of
    // zero counts as unreadable.
    const Case cases[] = {
        { "png", full_png, Expected { 640, 480 } },
        { "huge png", png_sized(20000, 20000), Expected { 20000, 20000 } },
        { "png cut in its header", full_png.substr(0, 22), std::nullopt },
        { "png signature alone", full_png.substr(0, 8), std::nullopt },
        { "png whose first chunk is not the header", png_sized(640, 480, "tEXt"), std::nullopt },
        { "png of no width", png_sized(0, 480), std::nullopt },

        { "baseline jpeg", jpeg(1200, 800), Expected { 1200, 800 } },
        { "progressive jpeg", jpeg(300, 200, 0xC2), Expected { 300, 200 } },
        { "huge jpeg", full_jpeg, Expected { 20000, 20000 } },
        { "jpeg with fill bytes before a marker", bytes({ 0xFF, 0xD8, 0xFF, 0xFF, 0xFF }) + full_jpeg.substr(3),
            Expected { 20000, 20000 } },
        { "jpeg cut before its frame header", full_jpeg.substr(0, 30), std::nullopt },
        { "jpeg cut inside its frame header", full_jpeg.substr(0, full_jpeg.find('\xC0') + 5), std::nullopt },
        { "jpeg whose data starts before a frame header",
            bytes({ 0xFF, 0xD8 }) + jpeg_segment(0xDA, bytes({ 1, 1, 0, 0, 0x3F, 0 })) + "data", std::nullopt },
        { "jpeg with a segment shorter than its length field", bytes({ 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01 }),
            std::nullopt },
        { "jpeg with garbage instead of a marker", bytes({ 0xFF, 0xD8, 0x12, 0x34 }), std::nullopt },
        { "jpeg whose height comes later (DNL)", jpeg(640, 0), std::nullopt },

        { "lossy webp", webp_lossy(512, 384), Expected { 512, 384 } },
        { "lossy webp keeps 14 bits of each side", webp_lossy(0xC000 | 100, 0x4000 | 50), Expected { 100, 50 } },
        { "lossless webp", webp_lossless(16384, 2), Expected { 16384, 2 } },
        { "extended webp", webp_extended(20000, 20000), Expected { 20000, 20000 } },
        { "webp cut in its frame header", webp_lossy(512, 384).substr(0, 27), std::nullopt },
        { "webp cut after its container", riff("VP8 ", "").substr(0, 12), std::nullopt },
        { "webp of an unknown chunk", riff("ABCD", "0123456789"), std::nullopt },

        { "gif", gif(320, 240, gif_frame(0, 0, 320, 240)), Expected { 320, 240 } },
        { "gif frame reaching beyond the screen", gif(16, 16, gif_frame(10, 0, 20000, 8) + gif_frame(0, 0, 1, 20000)),
            Expected { 20010, 20000 } },
        { "gif cut in its screen descriptor", gif(320, 240, "").substr(0, 9), std::nullopt },
        { "gif cut in a frame", gif(16, 16, gif_frame(0, 0, 16, 16)).substr(0, 30), std::nullopt },
        { "gif cut in its image data", gif(16, 16, gif_frame(0, 0, 16, 16)).substr(0, 40), std::nullopt },
        { "gif cut before its first frame", gif(16, 16, gif_frame(0, 0, 16, 16)).substr(0, 27), std::nullopt },
        { "gif without a trailer", gif(16, 16, gif_frame(0, 0, 16, 16)).substr(0, 42), Expected { 16, 16 } },

        { "svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>)", std::nullopt },
        { "nothing", "", std::nullopt },
    };
    for (const auto& c : cases) {
        auto found = dock::read_image_dimensions(c.bytes);
        if (c.size) {
            // The message after an assertion is evaluated only if it fails, so error() is not
            // called on a good result, nor value() below on a failed one.
            ASSERT_TRUE(found.ok()) << c.name << ": " << found.error().message();
            EXPECT_EQ(found.value(), (dock::ImageDimensions { c.size->width, c.size->height })) << c.name;
        } else {
            EXPECT_FALSE(found.ok()) << c.name << " read as " << found.value().width << "x" << found.value().height;
        }
    }
}

// The limit itself is allowed, and one side above it is enough to refuse. The GIF has a 16-pixel
// screen, but its frame reaches 4090 + 16 = 4106. A header cut before the height is refused too,
// so an unknown size does not pass.
TEST(ImageDimensions, CoversLargerThan4096PixelsOnASideAreRefused)
{
    struct Case {
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        { png_sized(4096, 4096), true },
        { png_sized(4097, 1), false },
        { png_sized(1, 4097), false },
        { jpeg(4096, 300), true },
        { jpeg(20000, 20000), false },
        { webp_extended(4097, 4096), false },
        { gif(16, 16, gif_frame(4090, 0, 16, 16)), false },
        { png_sized(4096, 4096).substr(0, 20), false },
    };
    for (const auto& c : cases) {
        auto checked = dock::check_cover_dimensions(c.bytes);
        EXPECT_EQ(checked.ok(), c.accepted) << (checked.ok() ? "accepted" : checked.error().message());
    }
    auto refused = dock::check_cover_dimensions(png_sized(20000, 20000));
    // Ends the test here if the cover was accepted, as there would be no error to read.
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "the cover is 20000x20000 pixels, more than 4096 on a side");
}

}
}
