#pragma once

// The window-state file on disk: read once at start-up, replaced as a whole
// at every save.

#include "shell/result.h"
#include "state/window_record.h"

#include <string>
#include <string_view>

namespace tessaly::state {

inline constexpr std::string_view state_file_name = ".window-state.json";

// The records the file holds; an empty map when it is missing, unreadable or
// malformed in any way. The file itself is never touched here.
WindowRecords read_state_file(const std::string& path);

// Creates the file's directory with any missing parents, then puts the text
// in place of the file's content. The text goes to a temporary file beside it
// first, reaches the disk, and only then takes the file's name, so that a
// crash or a full disk leaves the old file or the new one, never a part.
shell::Result<void> write_state_file(const std::string& path, std::string_view text);

}
