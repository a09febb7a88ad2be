#pragma once

// What the program does when the program is launched again while it runs.

#include "shell/app_handle.h"

#include <string>
#include <vector>

namespace tessaly::app {

// Brings the main window forward (a hidden or minimised one stays as it is)
// and hands the second argument, whatever it holds, to the main window's page
// as a "deep-link" event. The working directory and later arguments are not
// used. With "--hidden" among the arguments the windows stay as they are and
// only a link is handed on. Safe from any thread: the window requests are
// posted, not awaited.
void handle_second_launch(
    shell::AppHandle app, const std::vector<std::string>& arguments, const std::string& working_directory);

}
