#pragma once

// Custom URL schemes served by the program itself to its web views.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::shell {

struct UriSchemeRequest {
    // The request's whole URI, as the web view made it.
    std::string uri;
    std::string method;
};

struct UriSchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Answers one request. Called on the main thread.
using UriSchemeHandler = std::function<UriSchemeResponse(const UriSchemeRequest&)>;

}
