#pragma once

// Events between pages and the shell: a page listens for an event by name,
// stops listening, or sends one to every listener or to one web view.

#include "shell/service.h"

namespace tessaly::shell {

class EventService final : public Service {
public:
    std::string_view name() const override { return "event"; }
    bool handle_call(AppHandle, std::string_view operation, Invoke&) override;
};

// Event names: letters, digits, "-", "/", ":" and "_", not empty.
bool valid_event_name(std::string_view);

}
