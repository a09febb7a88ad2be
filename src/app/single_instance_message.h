#pragma once

// What two instances of the program exchange: where the first one listens,
// and the message a second launch leaves there.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::app {

// "/tmp/" + the identifier with every "." and "-" turned into "_" + "_si.sock".
std::string single_instance_socket_path(std::string_view identifier);

struct SecondLaunch {
    // Empty when the second process could not tell it.
    std::string working_directory;
    // Program path first.
    std::vector<std::string> arguments;

    bool operator==(const SecondLaunch&) const = default;
};

// The working directory, two zero bytes, then the arguments with one zero
// byte between two of them. The message ends where the sender closes.
std::string encode_second_launch(const SecondLaunch&);

// Reads a whole message. Without the double zero byte both parts are empty,
// which leaves one empty argument. Nothing when the message is not UTF-8.
std::optional<SecondLaunch> decode_second_launch(std::string_view message);

}
