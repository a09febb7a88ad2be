#pragma once

// The "resources" service: a page lets go of an object it holds by resource id.
// Closing an id that names nothing (any more) is not an error, so a page may
// close what it holds without tracking what was closed already.

#include "shell/arguments.h"
#include "shell/resource_table.h"
#include "shell/service.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaly::shell {

class ResourcesService final : public Service {
public:
    std::string_view name() const override { return "resources"; }
    bool handle_call(AppHandle, std::string_view operation, Invoke&) override;
};

// Reads an argument that must be a whole number from 0 to 2^32 - 1, as
// resource ids and image dimensions are; rejects the call otherwise.
std::optional<std::uint32_t> u32_argument(Arguments&, std::string_view key);

}
