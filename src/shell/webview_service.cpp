/*
 * Answers page calls about web views by asking the window that holds each one. The window is found
 * by label, and its inner position or size goes back as JSON.
 */
#include "shell/webview_service.h"

#include "shell/arguments.h"
#include "shell/geometry_json.h"
#include "shell/window.h"
#include "shell/window_service.h"

namespace tessaly::shell {

namespace {

template<typename T>
void answer(Invoke& invoke, const Result<T>& result)
{
    if (result)
        invoke.resolve(json_of(result.value()));
    else
        invoke.reject(result.error().message());
}

}

bool WebviewService::handle_call(AppHandle app, std::string_view operation, Invoke& invoke)
{
    if (operation == "get_all") {
        auto all = nlohmann::json::array();
        for (const auto& window : app.windows())
            all.push_back({ { "label", window->label() }, { "windowLabel", window->label() } });
        invoke.resolve(all);
        return true;
    }
    // Tested before any argument is read, so an unknown operation returns false with the invoke
    // still unanswered.
    if (operation != "position" && operation != "size")
        return false;

    Arguments arguments(invoke, operation);
    auto window = target_window(app, invoke, arguments, "webview", invoke.webview_label);
    // The invoke was answered when the lookup failed, so the call counts as handled.
    if (!window)
        return true;
    if (operation == "position")
        answer(invoke, window->inner_position());
    else
        answer(invoke, window->inner_size());
    return true;
}

}
