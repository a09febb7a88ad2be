#pragma once

// Values put into scripts run in a page are written as JSON string literals.

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::shell {

// The text as a JSON string literal: double quotes around it; quotation marks,
// backslashes and control characters escaped; every other character,
// non-ASCII included, unchanged. Nothing when the text is not valid UTF-8.
std::optional<std::string> json_string_literal(std::string_view text);

}
