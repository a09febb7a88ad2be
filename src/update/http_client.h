#pragma once

// Blocking HTTP GET requests on libsoup for the updater. The system's
// certificate store and proxy settings apply unless a request says
// otherwise; redirects are followed to a bounded depth and only to http or
// https, and never from https down to plain http unless the request allows it.

#include "shell/result.h"
#include "update/updater.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tessaly::update::http {

struct Request {
    std::string url;
    Headers headers;
    std::string user_agent;
    // Over the whole transfer; none when absent.
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    // Trusted instead of the system's certificate store (tests only).
    std::optional<std::string> ca_file;
    bool allow_insecure_redirects = false;
    // A body longer than this ends the transfer with an error.
    std::uint64_t max_body_bytes = 0;
    // The calling task's: once stop is requested, the transfer ends with its error.
    std::stop_token stop;
};

struct ResponseHead {
    long status = 0;
    // The Content-Length header, when it is an unsigned decimal number.
    std::optional<std::uint64_t> content_length;
};

// Receives the final response's head once, before any of its body; returning
// false skips the body and ends the request successfully.
using OnHead = std::function<bool(const ResponseHead&)>;
// Receives the body piece by piece.
using OnBody = std::function<void(std::string_view piece)>;

// The final response's head, or the transfer's error: "error sending request
// for url (<url>)", or a text naming the body limit.
shell::Result<ResponseHead> get(const Request&, const OnHead&, const OnBody&);

// "404 Not Found"; "<code> <unknown status code>" for codes without a name.
std::string status_text(long status);

// The product token the updater sends as its User-Agent.
std::string user_agent();

}
