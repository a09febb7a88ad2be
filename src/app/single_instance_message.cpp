#include "app/single_instance_message.h"

#include <algorithm>

namespace tessaly::app {

namespace {

constexpr std::string_view separator { "\0\0", 2 };

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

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
    std::string message = is_valid_utf8(launch.working_directory) ? launch.working_directory : std::string();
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
    if (!is_valid_utf8(message))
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
        launch.arguments.emplace_back(argument_text.substr(start, end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return launch;
}

}
