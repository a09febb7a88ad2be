#pragma once

// A property a fuzz target holds for every input. Breaking it is a finding just
// like a crash: libFuzzer keeps the input that did it.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tessaly::fuzz {

inline void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

inline std::string_view text(const unsigned char* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

}
