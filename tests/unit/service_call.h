#pragma once

// Calls built-in services the way a page does, through the bridge of a
// running test application, and hands back the reply envelope.

#include "app_fixture.h"
#include "shell/access.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <memory>
#include <string>

namespace tessaly::testing {

// Lets every page call every operation: these tests are about the services,
// not about who may call them.
class AllowEverything final : public shell::AccessControl {
public:
    shell::AccessDecision check(
        std::string_view, std::string_view, std::string_view, const shell::CallSource&) const override
    {
        return {};
    }
};

inline shell::Context allowing_everything(shell::Context context)
{
    context.access = std::make_shared<AllowEverything>();
    return context;
}

// Makes a page call from the window with `label` and waits for its reply
// envelope, parsed.
inline nlohmann::json page_call(RunningApp& running, shell::testing::TestPlatform& platform, const std::string& label,
    const std::string& command, const std::string& raw_args = "{}")
{
    auto reply = std::make_shared<std::promise<std::string>>();
    auto envelope = reply->get_future();
    running.on_main([&] {
        platform.window(label)->simulate_page_call(command, raw_args, "http://localhost:3000/",
            [reply](std::string text) { reply->set_value(std::move(text)); });
    });
    if (envelope.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << command << " was not answered";
        return nullptr;
    }
    return nlohmann::json::parse(envelope.get());
}

inline nlohmann::json resolved(const nlohmann::json& value)
{
    return { { "ok", true }, { "value", value } };
}

inline nlohmann::json rejected(const std::string& error)
{
    return { { "ok", false }, { "error", error } };
}

}
