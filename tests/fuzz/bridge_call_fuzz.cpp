// Calls from a page through the script bridge, into the whole program on the
// display-free shell: command routing, the access check and every service's
// argument reading. The first byte picks the command (an operation the page may
// call, a program command, or the text up to the first zero byte), the second
// the calling page, and the rest is the argument text. Every call must be
// answered, once, with a reply envelope.

#include "app/context.h"
#include "app/run.h"
#include "config/config.h"
#include "fuzz_check.h"
#include "shell/testing/test_platform.h"
#include "web/access_rules.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessaly::shell::testing::TestPlatform;

// Operations that wait for a person, leave the process or reach the network
// answer late or never by design, so they are left out.
bool answers_at_once(std::string_view operation)
{
    constexpr std::array excluded { "app|exit", "app|restart", "dialog|", "updater|", "window-state|save" };
    for (std::string_view prefix : excluded)
        if (operation.starts_with(prefix))
            return false;
    return true;
}

// The program, started once for the whole fuzzing session.
class Program {
public:
    Program()
    {
        auto owned = std::make_unique<TestPlatform>();
        platform = owned.get();
        m_loop = std::thread([builder = tessaly::app::make_builder(std::move(owned))]() mutable {
            (void)builder.run(
                tessaly::app::make_context(tessaly::config::build_config("https://music.example.com", false)));
        });
        tessaly::fuzz::check(platform->wait_until_ready(std::chrono::seconds(30)), "the program starts");
        for (auto operation : tessaly::web::granted_operations())
            if (answers_at_once(operation))
                commands.push_back("plugin:" + std::string(operation));
        commands.insert(commands.end(), { "sync_dock_playback_state", "open_external_url", "plugin:nothing|here" });
    }

    ~Program()
    {
        platform->quit();
        m_loop.join();
    }

    TestPlatform* platform = nullptr;
    std::vector<std::string> commands;

private:
    std::thread m_loop;
};

}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    static Program running;
    auto* program = &running;
    if (size < 2)
        return 0;
    auto input = tessaly::fuzz::text(data + 2, size - 2);
    std::string command;
    std::string args(input);
    if (data[0] < program->commands.size()) {
        command = program->commands[data[0]];
    } else {
        auto zero = input.find('\0');
        command = std::string(input.substr(0, zero));
        args = zero == std::string_view::npos ? "" : std::string(input.substr(zero + 1));
    }
    static const std::array pages { "https://music.example.com/", "https://elsewhere.example.org/",
        "about-page://index", "tessaly://x" };
    std::string url = pages[data[1] % pages.size()];

    auto replied = std::make_shared<std::promise<std::string>>();
    auto window = program->platform->window("main");
    program->platform->post([window, command, args, url, replied] {
        window->simulate_page_call(
            command, args, url, [replied](std::string envelope) { replied->set_value(std::move(envelope)); });
    });
    auto reply = replied->get_future();
    tessaly::fuzz::check(
        reply.wait_for(std::chrono::seconds(10)) == std::future_status::ready, "every call is answered");
    auto envelope = nlohmann::json::parse(reply.get(), nullptr, false);
    tessaly::fuzz::check(
        envelope.is_object() && envelope.contains("ok") && envelope["ok"].is_boolean(), "the reply is an envelope");
    return 0;
}
