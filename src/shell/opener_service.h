#pragma once

// The URL opener: opens URLs with the desktop's default handler, within the
// URL patterns its scope allows, and shows files in the file manager. Its page
// script hands new-window link clicks to it.

#include "shell/service.h"

namespace tessaly::shell {

class OpenerService final : public Service {
public:
    std::string_view name() const override { return "opener"; }
    std::vector<std::string> page_scripts() const override;
    bool handle_call(AppHandle, std::string_view operation, Invoke&) override;
};

// Whether the scope lets a page open the URL: it must match an allowed
// {"url": pattern} and no denied one, and hold no control character (a NUL
// included). A call that names an application to open it with matches no
// pattern.
bool scope_allows_url(const Scope&, const std::string& url, bool names_application);

}
