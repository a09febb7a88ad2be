#pragma once

// Dialogs for pages: message, question and confirmation dialogs, and the file
// open and save dialogs. A call stays pending until the user answers; the
// main loop keeps running meanwhile.

#include "shell/service.h"

namespace tessaly::shell {

class DialogService final : public Service {
public:
    std::string_view name() const override { return "dialog"; }
    bool handle_call(AppHandle, std::string_view operation, Invoke&) override;
};

}
