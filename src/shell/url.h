#pragma once

// A small parser for the absolute URLs the shell deals with: the app address,
// page addresses and custom-scheme addresses. Scheme and host are lower-cased.

#include "shell/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::shell {

struct Url {
    std::string scheme;
    // Empty for URLs without an authority ("mailto:x").
    std::string host;
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static Result<Url> parse(std::string_view text);

    // The port given, or the scheme's default (80 for http, 443 for https).
    std::optional<std::uint16_t> port_or_default() const;
};

}
