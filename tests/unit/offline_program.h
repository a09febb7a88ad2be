#pragma once

// The whole program's builder for unit tests, cut off from the update service:
// its update checks fail at once, as with no network, rather than reaching out
// from a test (and outliving it in the middle of a TLS handshake); and the
// fixture of the tests that run the whole program.

#include "app/context.h"
#include "app/run.h"
#include "app_fixture.h"
#include "config/config.h"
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

// The context the program starts with: its configuration from the build settings.
inline shell::Context program_context()
{
    return app::make_context(config::build_config());
}

// The whole program, cut off from the update service, on a display-free test
// platform of its own.
class ProgramTest : public AppTest {
protected:
    // Starts the program with the context and as if launched with `launch`.
    void start_program(shell::Context context = program_context(), app::Launch launch = {})
    {
        start_app(
            [&launch](std::unique_ptr<shell::Platform> owned) {
                return offline_program(std::move(owned), std::move(launch));
            },
            std::move(context));
    }
};

}
