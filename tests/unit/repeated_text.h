#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly::testing {

// `piece`, `times` over: long and multi-byte texts for the limits' cases.
inline std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

}
