#pragma once

// One call of a program command from a page, as the script bridge hands it to
// the command handler.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace tessaly::shell {

struct Invoke {
    std::string command;
    // The call's argument object.
    nlohmann::json args = nlohmann::json::object();
    std::string window_label;
    std::string webview_label;
    // The address of the calling page.
    std::string url;
    std::function<void(nlohmann::json)> resolve;
    std::function<void(std::string)> reject;
};

// Returns whether it recognised the command; the bridge rejects a call no
// handler recognised with "Command <name> not found".
using CommandHandler = std::function<bool(Invoke&)>;

}
