#pragma once

// The whole program's builder for unit tests, cut off from the update service:
// its update checks fail at once, as with no network, rather than reaching out
// from a test (and outliving it in the middle of a TLS handshake).

#include "app/run.h"
#include "update/flows.h"

#include <memory>

namespace tessaly::testing {

class OfflineUpdates final : public update::UpdateSource {
public:
    shell::Result<std::unique_ptr<update::UpdateClient>> obtain(const shell::AppHandle&) override
    {
        return shell::Error("the update service is out of reach in unit tests");
    }
};

inline shell::Builder offline_program(std::unique_ptr<shell::Platform> platform, app::Launch launch = {})
{
    auto builder = app::make_builder(std::move(platform), std::move(launch));
    builder.manage<update::UpdateSource>(std::make_shared<OfflineUpdates>());
    return builder;
}

}
