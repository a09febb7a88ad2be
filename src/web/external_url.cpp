/*
 * Turns text into a URL that may be opened, or into nothing. The text is first decoded into code
 * points, because much of Unicode's white space takes several bytes. The byte offsets kept with
 * each point then cut the trimmed part out of the original text, and the later checks look at that
 * part alone.
 */
#include "web/external_url.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace tessaly::web {

namespace {

// Decodes UTF-8 into code points with their byte offsets. Malformed bytes
// decode as U+FFFD, one byte each, so every byte belongs to one code point.
struct CodePoint {
    char32_t value;
    std::size_t offset;
    std::size_t length;
};

std::vector<CodePoint> decode(std::string_view text)
{
    std::vector<CodePoint> points;
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80 ? 1
            : (byte >> 5) == 0x6         ? 2
            : (byte >> 4) == 0xE         ? 3
            : (byte >> 3) == 0x1E        ? 4
                                         : 0;
        char32_t value = 0xFFFD;
        if (length == 1) {
            value = byte;
        } else if (length > 1 && i + length <= text.size()) {
            // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
            // three, 0x07 for four. C2 A0 gives 2, then (2 << 6) | 0x20 = 0xA0, the no-break
            // space.
            value = byte & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length; ++k) {
                auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) {
                    // Only the lead byte is given up: the byte that broke the sequence is read
                    // again as a possible start.
                    value = 0xFFFD;
                    length = 1;
                    break;
                }
                value = (value << 6) | (next & 0x3F);
            }
        } else {
            length = 1;
        }
        points.push_back({ value, i, length });
        i += length;
    }
    return points;
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c)
{
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}

std::optional<std::string> accept_external_url(std::string_view text)
{
    auto points = decode(text);
    auto first
        = std::find_if(points.begin(), points.end(), [](const CodePoint& p) { return !is_white_space(p.value); });
    auto last
        = std::find_if(points.rbegin(), points.rend(), [](const CodePoint& p) { return !is_white_space(p.value); });
    // Empty or all-blank text ends here, before either iterator is dereferenced.
    if (first == points.end())
        return std::nullopt;
    auto begin = first->offset;
    auto end = last->offset + last->length;
    std::string_view trimmed = text.substr(begin, end - begin);

    // Runs after trimming, so a line break at the end is dropped while one in the middle refuses
    // the URL.
    if (std::any_of(first, last.base(), [](const CodePoint& p) { return is_control(p.value); }))
        return std::nullopt;
    auto separator = trimmed.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    auto scheme = trimmed.substr(0, separator);
    if (!equals_ignoring_ascii_case(scheme, "http") && !equals_ignoring_ascii_case(scheme, "https"))
        return std::nullopt;
    if (separator + 3 >= trimmed.size())
        return std::nullopt;
    return std::string(trimmed);
}

}
