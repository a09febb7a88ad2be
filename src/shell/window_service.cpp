/*
 * Answers page calls about windows, monitors and the pointer. handle_call looks the operation up
 * by name in a table, finds the target window, runs the table's entry and sends its JSON or error
 * back through the invoke. Entries return a Result and leave the answering to handle_call, except
 * that a bad argument answers the call as it is read, which is why failed() is tested before a
 * result is sent. target_window serves the webview service too.
 */
#include "shell/window_service.h"

#include "shell/app_core.h"
#include "shell/geometry_json.h"
#include "shell/main_thread.h"
#include "shell/window.h"

#include <cmath>
#include <limits>
#include <map>

namespace tessaly::shell {

// Finds the window named by the optional "label" argument, or by default_label when none is given.
// Null means the invoke has been answered, so the caller must return without answering again.
std::shared_ptr<Window> target_window(
    AppHandle app, Invoke& invoke, Arguments& arguments, std::string_view kind, const std::string& default_label)
{
    auto label = arguments.optional<std::string>("label");
    if (arguments.failed())
        return nullptr;
    auto window = app.get_window(label.value_or(default_label));
    if (!window)
        invoke.reject(std::string(kind) + " `" + label.value_or(default_label) + "` not found");
    return window;
}

namespace window_operations {

// Refers to objects that live in handle_call, so an operation must not keep it, or hand it to
// posted work, beyond its own return.
struct Call {
    AppHandle app;
    Window& window;
    Arguments& arguments;
};

using Operation = Result<nlohmann::json> (*)(Call&);

// These overloads cover plain values. The using declaration below adds the enclosing namespace's
// json_of, which these would otherwise hide from ordinary lookup.
nlohmann::json json_of(bool value)
{
    return value;
}
nlohmann::json json_of(double value)
{
    return value;
}
nlohmann::json json_of(const std::string& value)
{
    return value;
}
// Pages get a name rather than the enum's number.
nlohmann::json json_of(Theme theme)
{
    return theme == Theme::Dark ? "dark" : "light";
}
using shell::json_of;

// Picks json_of by the type of the value and passes an error on unchanged.
template<typename T>
Result<nlohmann::json> answer(const Result<T>& result)
{
    if (!result)
        return result.error();
    return json_of(result.value());
}

// A request has no value to give, so success becomes JSON null. Off the main thread that says the
// request was posted, not that it was carried out.
Result<nlohmann::json> answer(const Result<void>& result)
{
    if (!result)
        return result.error();
    return nlohmann::json(nullptr);
}

// Questions about the whole desktop go to the platform on the main thread.
template<typename T>
Result<T> ask_platform(AppHandle app, Result<T> (*question)(Platform&))
{
    auto& platform = app.core().platform();
    // The question is a plain function pointer, so only lambdas without captures can be passed,
    // and callers must name T themselves.
    return ask_main_thread<T>(platform, [&platform, question] { return question(platform); });
}

// Gives the first monitor that contains the point, or null when none does. A point beyond the
// 32-bit range also gives null, not an error.
Result<nlohmann::json> monitor_from_point(Call& call)
{
    auto x = call.arguments.required<double>("x");
    auto y = call.arguments.required<double>("y");
    // This text is not sent: a failed read has already answered the call, and handle_call then
    // ignores the result.
    if (!x || !y)
        return Error("invalid arguments");
    TRY(auto monitors, call.app.monitors());
    // A point is on a monitor when the physical pixel it falls in is.
    auto pixel = [](double value) -> std::optional<std::int32_t> {
        // Rounds down, not toward zero: 10.9 falls in pixel 10 and -0.5 in pixel -1, where a bare
        // cast would give 0 and could hit a monitor that starts there.
        auto floor = std::floor(value);
        // Tested before the cast, because converting an out-of-range double to an integer is
        // undefined. 2147483647.5 floors to 2147483647 and passes; 2147483648 does not.
        if (floor < std::numeric_limits<std::int32_t>::min() || floor > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(floor);
    };
    auto px = pixel(*x);
    auto py = pixel(*y);
    if (px && py) {
        for (const auto& monitor : monitors) {
            if (monitor.contains({ *px, *py }))
                return json_of(monitor);
        }
    }
    return nlohmann::json(nullptr);
}

const std::map<std::string_view, Operation>& operations()
{
    // Built on first use and shared by later calls. The keys are views of string literals, which
    // last as long as the program.
    static const std::map<std::string_view, Operation> table {
        { "scale_factor", [](Call& c) { return answer(c.window.scale_factor()); } },
        { "inner_position", [](Call& c) { return answer(c.window.inner_position()); } },
        { "outer_position", [](Call& c) { return answer(c.window.outer_position()); } },
        { "inner_size", [](Call& c) { return answer(c.window.inner_size()); } },
        { "outer_size", [](Call& c) { return answer(c.window.outer_size()); } },
        { "is_fullscreen", [](Call& c) { return answer(c.window.is_fullscreen()); } },
        { "is_minimized", [](Call& c) { return answer(c.window.is_minimized()); } },
        { "is_maximized", [](Call& c) { return answer(c.window.is_maximized()); } },
        { "is_focused", [](Call& c) { return answer(c.window.is_focused()); } },
        { "is_decorated", [](Call& c) { return answer(c.window.is_decorated()); } },
        { "is_resizable", [](Call& c) { return answer(c.window.is_resizable()); } },
        { "is_maximizable", [](Call& c) { return answer(c.window.is_maximizable()); } },
        { "is_minimizable", [](Call& c) { return answer(c.window.is_minimizable()); } },
        { "is_closable", [](Call& c) { return answer(c.window.is_closable()); } },
        { "is_visible", [](Call& c) { return answer(c.window.is_visible()); } },
        { "is_enabled", [](Call& c) { return answer(c.window.is_enabled()); } },
        { "is_always_on_top", [](Call& c) { return answer(c.window.is_always_on_top()); } },
        { "title", [](Call& c) { return answer(c.window.title()); } },
        { "theme", [](Call& c) { return answer(c.window.theme()); } },
        { "current_monitor", [](Call& c) { return answer(c.window.current_monitor()); } },
        { "primary_monitor",
            [](Call& c) {
                // The lambda's return type is written out because it must match ask_platform's
                // function pointer exactly.
                return answer(ask_platform<std::optional<Monitor>>(
                    c.app, [](Platform& p) -> Result<std::optional<Monitor>> { return p.primary_monitor(); }));
            } },
        { "available_monitors",
            [](Call& c) -> Result<nlohmann::json> {
                TRY(auto monitors, c.app.monitors());
                auto all = nlohmann::json::array();
                for (const auto& monitor : monitors)
                    all.push_back(json_of(monitor));
                return all;
            } },
        { "monitor_from_point", monitor_from_point },
        { "cursor_position",
            [](Call& c) {
                return answer(ask_platform<PhysicalPosition>(c.app, [](Platform& p) { return p.cursor_position(); }));
            } },
        { "toggle_maximize", [](Call& c) { return answer(c.window.toggle_maximize()); } },
        { "set_title",
            [](Call& c) -> Result<nlohmann::json> {
                // The new title comes from "value"; "label" says which window gets it.
                auto title = c.arguments.required<std::string>("value");
                if (!title)
                    return Error("invalid arguments");
                return answer(c.window.set_title(*title));
            } },
        { "start_dragging", [](Call& c) { return answer(c.window.start_dragging()); } },
    };
    return table;
}

} // namespace window_operations

bool WindowService::handle_call(AppHandle app, std::string_view operation, Invoke& invoke)
{
    using namespace window_operations;
    // Handled ahead of the table because it concerns no single window: no label is read and no
    // target has to exist.
    if (operation == "get_all") {
        auto labels = nlohmann::json::array();
        for (const auto& window : app.windows())
            labels.push_back(window->label());
        invoke.resolve(labels);
        return true;
    }
    // An unknown operation returns false before anything reads arguments or answers the invoke.
    auto found = operations().find(operation);
    if (found == operations().end())
        return false;

    Arguments arguments(invoke, operation);
    // This shared pointer keeps the window alive during the operation, as Call holds just a
    // reference.
    auto window = target_window(app, invoke, arguments, "window", invoke.window_label);
    if (!window)
        return true;
    Call call { app, *window, arguments };
    // Operations read their own arguments, so failed() can become true in here and needs testing
    // again afterwards.
    auto result = found->second(call);
    // An argument error has already answered the call.
    if (arguments.failed())
        return true;
    if (result)
        invoke.resolve(std::move(result.value()));
    else
        invoke.reject(result.error().message());
    return true;
}

}
