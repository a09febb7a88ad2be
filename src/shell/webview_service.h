#pragma once

// The "webview" service: the web views pages can ask about. Each window holds
// one web view, which carries the window's label and fills the window's inner
// area, so a web view's position and size are its window's inner ones.
// Developer tools are not offered: toggle_devtools is not an operation.

#include "shell/service.h"

namespace tessaly::shell {

class WebviewService final : public Service {
public:
    std::string_view name() const override { return "webview"; }
    bool handle_call(AppHandle, std::string_view operation, Invoke&) override;
};

}
