#pragma once

// The settings of the two platform services that take any; every other
// service runs with its defaults. Part of the context: fixed before the event
// loop starts, read-only afterwards.

#include <string>
#include <vector>

namespace tessaly::shell {

struct UpdaterSettings {
    // Addresses of the update endpoint, tried in order; "{{target}}",
    // "{{arch}}" and "{{current_version}}" are filled in for each check.
    std::vector<std::string> endpoints;
    // Base64 of a minisign public-key file.
    std::string pubkey;
    // Lets the endpoints, and the redirects they answer with, be plain http:
    // only a development build's local update server is.
    bool insecure_transport = false;
};

struct DeepLinkSettings {
    // The URL schemes the desktop hands the program links of.
    std::vector<std::string> desktop_schemes;
};

}
