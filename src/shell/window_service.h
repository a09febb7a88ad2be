#pragma once

// The "window" service: what a page may ask about a window and the few things
// it may do to one. Every operation but get_all acts on the window that the
// optional "label" argument names, by default the calling window.

#include "shell/arguments.h"
#include "shell/service.h"

#include <memory>
#include <string_view>

namespace tessaly::shell {

class WindowService final : public Service {
public:
    std::string_view name() const override { return "window"; }
    bool handle_call(AppHandle, std::string_view operation, Invoke&) override;
};

// The window that the call's "label" argument names, or `default_label` when
// it names none. Rejects the call and returns null when the argument is not a
// string or no such window exists; `kind` ("window", "webview") names the
// thing in that error: "window `settings` not found".
std::shared_ptr<Window> target_window(
    AppHandle, Invoke&, Arguments&, std::string_view kind, const std::string& default_label);

}
