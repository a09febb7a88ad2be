#pragma once

// Text that a page hands over for the desktop to show (a track's title, a
// notification): made valid, free of control characters and short enough for
// a panel, whatever the page sent.

#include "text/text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly::text {

inline constexpr char32_t replacement_character = 0xFFFD;

inline void append_utf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The character at `i`, moving `i` past it. A byte that starts no valid
// sequence (and an encoded surrogate, which a page's lone surrogate becomes
// in some encoders) reads as U+FFFD and moves on by one byte only, so that
// the characters after it survive.
inline char32_t next_utf8(std::string_view text, std::size_t& i)
{
    if (auto code = decode_utf8(text, i))
        return *code;
    ++i;
    return replacement_character;
}

// C0 controls (NUL included), DEL and the C1 controls.
inline bool is_control_character(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

struct DisplayTextRules {
    std::size_t max_characters = 1024;
    // A notification's body keeps its line breaks; a title has none.
    bool keep_line_breaks = false;
};

// Valid UTF-8 without control characters, cut after `max_characters`
// characters (never inside one). Invalid bytes become U+FFFD; a NUL is
// dropped like every other control character instead of ending the text.
inline std::string display_text(std::string_view text, DisplayTextRules rules = {})
{
    std::string out;
    out.reserve(text.size() < rules.max_characters * 4 ? text.size() : rules.max_characters * 4);
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < text.size() && characters < rules.max_characters) {
        char32_t code = next_utf8(text, i);
        if (is_control_character(code) && !(rules.keep_line_breaks && code == '\n'))
            continue;
        append_utf8(out, code);
        ++characters;
    }
    return out;
}

// Pango markup needs apostrophes escaped; HTML, between tags and in
// attributes in double quotes, shows them as they are.
enum class Apostrophes { Escaped, Kept };

// The text with the characters that markup reads escaped: &, <, >, " and,
// unless they are kept, apostrophes.
inline std::string markup_escaped(std::string_view text, Apostrophes apostrophes = Apostrophes::Escaped)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += apostrophes == Apostrophes::Escaped ? "&apos;" : "'";
            break;
        default:
            out += c;
        }
    }
    return out;
}

}
