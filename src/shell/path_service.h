#pragma once

// The "path" service: the user's well-known folders, and POSIX path
// arithmetic on strings for pages, which have none of their own.

#include "shell/service.h"

namespace tessaly::shell {

class PathService final : public Service {
public:
    std::string_view name() const override { return "path"; }
    bool handle_call(AppHandle, std::string_view operation, Invoke&) override;
};

}
