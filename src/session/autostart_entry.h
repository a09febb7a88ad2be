#pragma once

// The XDG autostart entry that starts the program with the session, hidden:
// its text and where it lives ($XDG_CONFIG_HOME/autostart/<identifier>.desktop).

#include "shell/result.h"

#include <string>
#include <string_view>

namespace tessaly::session {

struct AutostartIdentity {
    // The name desktops list the entry by ("Tessaly").
    std::string name;
    // The application identifier: the entry's file name and its icon.
    std::string identifier;
    // The absolute path of the executable to start.
    std::string executable;
};

// One argument of an Exec line as desktop-entry readers take it:
// quoted when it holds a reserved character, "%" doubled; then escaped as a
// string value of the file. An error for an argument that cannot be written
// on one line (a control character) or is empty.
shell::Result<std::string> exec_argument(std::string_view);

// The entry's text: an application started as `<executable> --hidden`.
shell::Result<std::string> autostart_entry_text(const AutostartIdentity&);

// Whether an entry's text turns it off, as desktops do in their session
// settings instead of removing it: `Hidden=true` or
// `X-GNOME-Autostart-enabled=false` in its [Desktop Entry] group.
bool autostart_entry_turned_off(std::string_view text);

// The entry's path below the user's configuration folder.
std::string autostart_entry_path(std::string_view config_home, std::string_view identifier);

}
