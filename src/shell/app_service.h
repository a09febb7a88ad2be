#pragma once

// The "app" service: what the program is and how it was installed.

#include "shell/service.h"

#include <string>
#include <string_view>

namespace tessaly::shell {

class AppService final : public Service {
public:
    std::string_view name() const override { return "app"; }
    bool handle_call(AppHandle, std::string_view operation, Invoke&) override;
};

// How the program was installed, from where its executable lives: "deb" for
// the system's package manager, which installs below /usr (but never below
// /usr/local, where hand-made installs go), and "raw" for anything else, a
// build tree or a folder the program was copied to.
std::string bundle_type_for(std::string_view executable);

// The window shell's own name and version: "tessaly-shell <version>".
std::string shell_version();

}
