#pragma once

// The updater as a platform service: refuses plain-http endpoints at start-up
// and serves the page's update operations (check, download, install,
// download_and_install). Offers and downloaded bytes are handed to the page
// as resource ids.

#include "shell/service.h"

namespace tessaly::update {

class UpdaterService final : public shell::Service {
public:
    std::string_view name() const override { return "updater"; }
    shell::Result<void> initialize(shell::AppHandle) override;
    bool handle_call(shell::AppHandle, std::string_view operation, shell::Invoke&) override;
};

}
