#pragma once

// Which URLs a page may have opened in the default browser.

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::web {

// The URL with white space (any Unicode white space) trimmed from both ends,
// when it is an http or https URL: no control character, a scheme of exactly
// "http" or "https" in any letter case before the first "://", and something
// after it. Nothing otherwise.
std::optional<std::string> accept_external_url(std::string_view text);

}
