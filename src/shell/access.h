#pragma once

// Which service operations a page may call. The window shell asks before a
// call reaches a service; the program's own commands are not checked.

#include "shell/command.h"

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::shell {

struct CallSource {
    std::string window_label;
    std::string webview_label;
    // The address of the calling page.
    std::string url;
};

struct AccessDecision {
    // The refusal text for the page; nothing when the call is allowed.
    std::optional<std::string> refusal;
    // The scope the service applies to the call.
    Scope scope;
};

class AccessControl {
public:
    virtual ~AccessControl() = default;
    // `command` is the name as the page sent it. Safe from any thread.
    virtual AccessDecision check(
        std::string_view service, std::string_view operation, std::string_view command, const CallSource&) const = 0;
};

}
