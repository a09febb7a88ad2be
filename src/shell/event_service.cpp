/*
 * Checks a page's event call and passes it on: listeners are added to or removed from the
 * application core, and events are sent through the app handle. Each operation needs a valid event
 * name, so that is read first. A recognised call returns true even when its arguments are refused.
 */
#include "shell/event_service.h"

#include "shell/app_core.h"
#include "shell/arguments.h"

#include <algorithm>
#include <cctype>

namespace tessaly::shell {

bool valid_event_name(std::string_view name)
{
    // all_of is true for an empty name, hence the separate test. The unsigned char matters:
    // isalnum is undefined for negative values.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

namespace {

// Reads the "event" argument; rejects the call when it is missing or malformed.
std::optional<std::string> event_argument(Invoke& invoke, Arguments& arguments)
{
    auto name = arguments.required<std::string>("event");
    if (name && !valid_event_name(*name)) {
        invoke.reject("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
        return std::nullopt;
    }
    return name;
}

}

bool EventService::handle_call(AppHandle app, std::string_view operation, Invoke& invoke)
{
    if (operation != "listen" && operation != "unlisten" && operation != "emit" && operation != "emit_to")
        return false;
    Arguments arguments(invoke, operation);
    auto event = event_argument(invoke, arguments);
    if (!event)
        return true;
    if (operation == "listen" || operation == "unlisten") {
        // listen answers with the handler number it was given; unlisten takes that number as id,
        // together with the same event and web view label.
        auto id = arguments.required<std::int64_t>(operation == "listen" ? "handler" : "id");
        if (!id)
            return true;
        if (operation == "listen") {
            app.core().add_listener(*event, invoke.webview_label, *id);
            invoke.resolve(*id);
        } else {
            app.core().remove_listener(*event, invoke.webview_label, *id);
            invoke.resolve(nullptr);
        }
        return true;
    }
    std::optional<std::string> target;
    // The target is read for emit_to alone, so it later tells the two sends apart.
    if (operation == "emit_to" && !(target = arguments.required<std::string>("target")))
        return true;
    // An event sent without a payload carries null.
    auto payload = arguments.optional<nlohmann::json>("payload").value_or(nullptr);
    if (target)
        app.emit_to(*target, *event, std::move(payload));
    else
        app.emit(*event, std::move(payload));
    invoke.resolve(nullptr);
    return true;
}

}
