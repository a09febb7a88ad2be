#include "shell/url.h"

#include "text/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tessaly::shell {

namespace {

bool valid_scheme(std::string_view scheme)
{
    // The casts matter: the cctype functions are undefined for negative char values.
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front())))
        return false;
    return std::all_of(scheme.begin(), scheme.end(),
        [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

}

Result<Url> Url::parse(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon)))
        return Error("relative URL without a base: " + std::string(text));
    Url url;
    url.scheme = text::ascii_lowercase(text.substr(0, colon));
    auto rest = text.substr(colon + 1);

    // The fragment goes first because it may itself contain '?'. A bare '#' gives an empty
    // fragment, not an absent one.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto path_start = rest.find('/');
        auto authority = rest.substr(0, path_start);
        rest = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
        if (auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        auto port_colon = authority.rfind(':');
        // A ']' after the last colon means the colon belongs to an IPv6 address: "[::1]" has no
        // port, "[::1]:80" has port 80.
        if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
            auto port_text = authority.substr(port_colon + 1);
            authority = authority.substr(0, port_colon);
            if (!port_text.empty()) {
                std::uint16_t port = 0;
                auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
                // Rejects 65536 as out of range and "80a" for its leftover text; an empty port, as
                // in "host:", stays unset.
                if (error != std::errc() || end != port_text.data() + port_text.size())
                    return Error("invalid port number: " + std::string(text));
                url.port = port;
            }
        }
        if (authority.empty() && (url.scheme == "http" || url.scheme == "https"))
            return Error("empty host: " + std::string(text));
        url.host = text::ascii_lowercase(authority);
        if (rest.empty() && (url.scheme == "http" || url.scheme == "https"))
            rest = "/";
    }
    url.path = std::string(rest);
    return url;
}

// Also covers ws and wss; other schemes without a port give nothing.
std::optional<std::uint16_t> Url::port_or_default() const
{
    if (port)
        return port;
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    return std::nullopt;
}

}
