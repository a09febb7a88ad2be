#pragma once

// The update endpoint's URL templates and the platform keys of a release
// manifest.

#include <string>
#include <string_view>
#include <vector>

namespace tessaly::update {

struct EndpointValues {
    std::string current_version;
    std::string target;
    std::string arch;
    std::string bundle_type;
};

// Fills the placeholders ("{{current_version}}", "{{target}}", "{{arch}}",
// "{{bundle_type}}"): first their percent-encoded forms, which a URL parser
// makes of the braces, then the plain ones. Where the percent-encoded
// version placeholder was, the version is percent-encoded too.
std::string render_endpoint(std::string_view url_template, const EndpointValues&);

// The version with control characters, "+" and every non-ASCII byte
// percent-encoded.
std::string encode_version(std::string_view version);

// The platform keys tried in order: target-arch-bundle_type, then target-arch.
std::vector<std::string> platform_keys(const EndpointValues&);

}
