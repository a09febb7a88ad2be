#include "shell/event_service.h"

#include "shell/app_core.h"

#include <algorithm>
#include <cctype>

namespace tessaly::shell {

bool valid_event_name(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

namespace {

// Reads the "event" argument; rejects the call when it is missing or malformed.
const std::string* event_argument(Invoke& invoke)
{
    const auto& event = invoke.args.find("event");
    if (event == invoke.args.end() || !event->is_string()) {
        invoke.reject("invalid args `event` for command `" + invoke.command + "`: expected a string");
        return nullptr;
    }
    const auto& name = event->get_ref<const std::string&>();
    if (!valid_event_name(name)) {
        invoke.reject("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
        return nullptr;
    }
    return &name;
}

std::optional<std::int64_t> integer_argument(Invoke& invoke, const char* key)
{
    auto found = invoke.args.find(key);
    if (found == invoke.args.end() || !found->is_number_integer()) {
        invoke.reject(
            "invalid args `" + std::string(key) + "` for command `" + invoke.command + "`: expected an integer");
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

}

bool EventService::handle_call(AppHandle app, std::string_view operation, Invoke& invoke)
{
    if (operation == "listen") {
        auto event = event_argument(invoke);
        auto id = event ? integer_argument(invoke, "handler") : std::nullopt;
        if (!id)
            return true;
        app.core().add_listener(*event, invoke.webview_label, *id);
        invoke.resolve(*id);
    } else if (operation == "unlisten") {
        auto event = event_argument(invoke);
        auto id = event ? integer_argument(invoke, "id") : std::nullopt;
        if (!id)
            return true;
        app.core().remove_listener(*event, invoke.webview_label, *id);
        invoke.resolve(nullptr);
    } else if (operation == "emit") {
        auto event = event_argument(invoke);
        if (!event)
            return true;
        app.emit(*event, invoke.args.value("payload", nlohmann::json()));
        invoke.resolve(nullptr);
    } else if (operation == "emit_to") {
        auto event = event_argument(invoke);
        if (!event)
            return true;
        auto target = invoke.args.find("target");
        if (target == invoke.args.end() || !target->is_string()) {
            invoke.reject("invalid args `target` for command `" + invoke.command + "`: expected a string");
            return true;
        }
        app.emit_to(target->get<std::string>(), *event, invoke.args.value("payload", nlohmann::json()));
        invoke.resolve(nullptr);
    } else {
        return false;
    }
    return true;
}

}
