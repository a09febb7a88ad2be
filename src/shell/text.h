#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace tessaly::shell {

// The text with ASCII letters in lower case; other bytes unchanged.
inline std::string ascii_lowercase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}
