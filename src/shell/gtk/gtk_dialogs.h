#pragma once

// Message and file dialogs on GTK. Each dialog stands alone (no transient
// parent), is shown without a nested main loop, and reports through `done`
// from its "response" signal. Main thread only.

#include "shell/dialog.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::shell::gtk {

void show_message_dialog(const MessageDialog&, std::function<void(MessageAnswer)> done);
void show_open_dialog(const OpenDialog&, std::function<void(std::vector<std::string>)> done);
void show_save_dialog(const SaveDialog&, std::function<void(std::optional<std::string>)> done);

// A glob pattern that matches the extension in either letter case, since GTK 3
// patterns are case-sensitive: "mp3" gives "*.[mM][pP]3".
std::string extension_pattern(const std::string& extension);

}
