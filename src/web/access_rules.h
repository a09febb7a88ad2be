#pragma once

// The access rules for the platform services' operations, resolved when the
// program is built: every granted operation is granted only to local pages in
// the main window. The program's own commands are not subject to them.

#include "shell/access.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::web {

// Where a call comes from, as the rules see it.
enum class Origin { Local, Remote };

// A page is local when its address is the shell's address for packaged
// content, is on the app address's scheme, host and port, or uses one of the
// program's own URL schemes.
Origin classify_origin(
    std::string_view page_url, std::string_view app_url, const std::vector<std::string>& custom_schemes);

// Whether a page may call the program's own commands. The main window's page
// may, whatever its origin; a page in another window (a pop-up) only on the
// app's origin or one of the program's schemes: a sign-in site in a pop-up
// gets nothing of the shell.
bool commands_allowed(std::string_view window_label, std::string_view page_url, std::string_view app_url,
    const std::vector<std::string>& custom_schemes);

// Every granted operation as "<service>|<operation>", ordered by name.
const std::vector<std::string_view>& granted_operations();

std::shared_ptr<const shell::AccessControl> make_access_rules(
    std::string app_url, std::vector<std::string> custom_schemes);

}
