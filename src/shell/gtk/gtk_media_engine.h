#pragma once

// The web view's media engine, GStreamer, as far as the program asks it.

#include <optional>
#include <string>
#include <vector>

namespace tessaly::shell::gtk {

// Which of the named element factories GStreamer's registry holds; none when
// GStreamer cannot start. Safe from any thread. The registry is read in a
// short-lived copy of this program, so that it never stays in this process.
std::vector<std::string> available_media_elements(const std::vector<std::string>& names);

// When the program was started as that copy: answers on standard output and
// gives the exit status. Called first thing in main().
std::optional<int> answer_media_element_query(int argc, char** argv);

}
