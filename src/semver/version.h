#pragma once

// Semantic versions (SemVer 2.0.0).

#include "shell/result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::semver {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // Dot-separated pre-release identifiers ("rc", "1" for "-rc.1").
    std::vector<std::string> pre_release;
    std::string build;

    // Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly as SemVer 2.0.0 writes it.
    static shell::Result<Version> parse(std::string_view text);

    std::string to_string() const;

    // SemVer precedence, with the build metadata compared as plain text as the
    // last step so that the order is total.
    std::strong_ordering operator<=>(const Version&) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

}
