#pragma once

// What the command line asks of a start beyond the links it carries: a start
// with the main window hidden ("--hidden"), as the login autostart entry asks.

#include <string>
#include <string_view>
#include <vector>

namespace tessaly::session {

inline constexpr std::string_view hidden_option = "--hidden";

// How the main window comes up.
enum class WindowStart { Shown, Hidden };

struct LaunchOptions {
    WindowStart window = WindowStart::Shown;
    // The arguments without the options read here, program path first.
    std::vector<std::string> arguments;
    bool operator==(const LaunchOptions&) const = default;
};

// Reads the options among the arguments after the program path; every other
// argument (a link, say) stays, in its order.
LaunchOptions read_launch_options(const std::vector<std::string>& arguments);

}
