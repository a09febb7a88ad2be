#include "shell/download.h"

#include "text/display_text.h"

namespace tessaly::shell {

namespace {

constexpr std::size_t longest_file_name = 255;

// Marks that turn the direction of the text around: "gpj.exe" behind one
// reads as an image's name while it ends in ".exe".
bool is_direction_mark(char32_t code)
{
    return code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

bool is_space(char32_t code)
{
    return code == ' ' || code == 0xA0 || code == 0x3000 || (code >= 0x2000 && code <= 0x200B);
}

}

std::string safe_download_name(std::string_view suggested)
{
    // Only the last component: a name is never a path.
    auto slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);

    std::u32string kept;
    std::size_t i = 0;
    while (i < suggested.size()) {
        char32_t code = text::next_utf8(suggested, i);
        if (text::is_control_character(code) || is_direction_mark(code))
            continue;
        kept.push_back(code);
    }
    // No leading dot: a file the user saves is not to be hidden.
    std::size_t first = 0;
    while (first < kept.size() && (kept[first] == '.' || is_space(kept[first])))
        ++first;
    std::size_t end = kept.size();
    while (end > first && is_space(kept[end - 1]))
        --end;

    std::string name;
    for (std::size_t at = first; at < end; ++at) {
        std::string next;
        text::append_utf8(next, kept[at]);
        if (name.size() + next.size() > longest_file_name)
            break;
        name += next;
    }
    return name.empty() ? std::string("download") : name;
}

}
