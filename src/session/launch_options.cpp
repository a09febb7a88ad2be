/*
 * Separates the hidden-start option from the other arguments. Index 0 is kept even if it equals
 * the option, and repeated options are all removed.
 */
#include "session/launch_options.h"

namespace tessaly::session {

LaunchOptions read_launch_options(const std::vector<std::string>& arguments)
{
    LaunchOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0 && arguments[i] == hidden_option) {
            options.window = WindowStart::Hidden;
            continue;
        }
        options.arguments.push_back(arguments[i]);
    }
    return options;
}

}
