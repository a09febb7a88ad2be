/*
 * Packs a launch into one byte string and unpacks it again, splitting at the first double zero, so
 * empty arguments after it survive.
 */
#include "app/single_instance_message.h"

#include "text/text.h"

#include <algorithm>

namespace tessaly::app {

namespace {

// The length is given because a plain literal would stop at its first zero.
constexpr std::string_view separator { "\0\0", 2 };

}

std::string single_instance_socket_path(std::string_view identifier)
{
    std::string name(identifier);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '.' || c == '-'; }, '_');
    return "/tmp/" + name + "_si.sock";
}

std::string encode_second_launch(const SecondLaunch& launch)
{
    // A directory that is not UTF-8 is dropped, as decoding would refuse the whole message over
    // it.
    std::string message = text::is_valid_utf8(launch.working_directory) ? launch.working_directory : std::string();
    message += separator;
    for (std::size_t i = 0; i < launch.arguments.size(); ++i) {
        if (i > 0)
            message += '\0';
        message += launch.arguments[i];
    }
    return message;
}

std::optional<SecondLaunch> decode_second_launch(std::string_view message)
{
    if (!text::is_valid_utf8(message))
        return std::nullopt;
    SecondLaunch launch;
    std::string_view argument_text;
    if (auto split = message.find(separator); split != std::string_view::npos) {
        launch.working_directory = std::string(message.substr(0, split));
        argument_text = message.substr(split + separator.size());
    }
    std::size_t start = 0;
    while (true) {
        auto end = argument_text.find('\0', start);
        // For the last argument end is npos, and substr cuts the oversized count to what is left:
        // "a\0b" gives "a", then "b".
        launch.arguments.emplace_back(argument_text.substr(start, end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return launch;
}

}
