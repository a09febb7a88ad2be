#pragma once

// How much one page call may carry. The page's bridge refuses a larger call
// before anything leaves the page, the bridge's transport does the same for
// a page that goes around the bridge, and the core refuses what still
// arrives; the scripts carry the same numbers (resources/scripts/bridge.js
// and bridge_transport.js), which the unit tests hold to these.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly::shell {

// The longest command name: every real one is a few dozen bytes.
inline constexpr std::size_t page_call_max_command_bytes = 256;

// The argument object's JSON text, in UTF-8 bytes. The largest real
// arguments are a Media Session report (three texts and sixteen addresses,
// a few dozen kilobytes) and an event's payload; the report's texts are cut,
// not refused, so a page may send texts of a megabyte each. Four megabytes
// leave room for that and keep what one call costs the program to tens of
// megabytes at the most.
inline constexpr std::size_t page_call_max_argument_bytes = 4 * 1024 * 1024;

// `plugin:image|new` carries an image's pixels as a JSON array, up to four
// characters a byte: enough for a 512x512 image whatever its pixels (a
// menu's icons need a few dozen).
inline constexpr std::string_view page_call_image_command = "plugin:image|new";
inline constexpr std::size_t page_call_max_image_argument_bytes = 8 * 1024 * 1024;

inline std::size_t page_call_argument_limit(std::string_view command)
{
    return command == page_call_image_command ? page_call_max_image_argument_bytes : page_call_max_argument_bytes;
}

// The refusals, word for word as the scripts give them.
inline std::string page_call_command_too_long()
{
    return "the command name is longer than " + std::to_string(page_call_max_command_bytes) + " bytes";
}

inline std::string page_call_arguments_too_large(std::string_view command)
{
    return "the arguments of " + std::string(command) + " exceed the limit of "
        + std::to_string(page_call_argument_limit(command)) + " bytes of JSON";
}

}
