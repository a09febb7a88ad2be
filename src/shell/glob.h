#pragma once

#include <string_view>

namespace tessaly::shell {

// Matches the whole text against a glob pattern, case-sensitively: "*" is any
// run of characters ("/" included), "?" is any one character.
bool glob_match(std::string_view pattern, std::string_view text);

}
