#pragma once

// One call from a page, as the script bridge hands it to a command handler or
// to a service operation.

#include "shell/user_action.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::shell {

// Values a service applies to every call of its operations (the URL opener's
// allowed URL patterns, say), from the access rules.
struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct Invoke {
    // The name as the page sent it.
    std::string command;
    // The call's argument object, and its JSON text exactly as it arrived.
    nlohmann::json args = nlohmann::json::object();
    std::string raw_args = "{}";
    std::string window_label;
    std::string webview_label;
    // The address of the calling page.
    std::string url;
    // The latest click or key press in the calling page's window.
    std::optional<UserAction> user_action;
    Scope scope;
    // Exactly one of these answers the call. Safe from any thread: an answer
    // from another thread is posted to the main thread.
    std::function<void(nlohmann::json)> resolve;
    std::function<void(std::string)> reject;
};

class AppHandle;

// Returns whether it recognised the command; the bridge rejects a call no
// handler recognised with "Command <name> not found".
using CommandHandler = std::function<bool(AppHandle, Invoke&)>;

}
