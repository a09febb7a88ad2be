#pragma once

// The web view's media engine, GStreamer, as far as the program asks it.

#include <string>
#include <vector>

namespace tessaly::shell::gtk {

// Which of the named element factories GStreamer's registry holds; none when
// GStreamer cannot start. Safe from any thread.
std::vector<std::string> available_media_elements(const std::vector<std::string>& names);

}
