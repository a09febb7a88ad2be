/*
 * Carries calls made on a window from any thread over to the main thread, where the backend's
 * *_impl functions run. Requests pass through request(), which acts at once on the main thread and
 * posts otherwise; queries pass through query(), which waits for its answer. Both test m_destroyed
 * on the main thread right before the backend is reached, and posted work holds a weak reference,
 * so waiting in the queue does not keep a window alive.
 */
#include "shell/window.h"

#include "shell/main_thread.h"
#include "shell/platform.h"

#include <algorithm>
#include <cctype>

namespace tessaly::shell {

Theme theme_from_settings(bool prefers_dark, std::string_view theme_name)
{
    // The preference is enough by itself, but its absence does not mean light: the theme's name
    // may still pick a dark variant.
    if (prefers_dark)
        return Theme::Dark;
    auto ends_with_dark = [theme_name](char separator) {
        constexpr std::string_view dark = "dark";
        // The name must be longer than the suffix, so the separator's index cannot wrap below zero
        // and a bare "dark" does not match. For "Adwaita-dark" the index is 12 - 4 - 1 = 7, the
        // dash.
        if (theme_name.size() <= dark.size() || theme_name[theme_name.size() - dark.size() - 1] != separator)
            return false;
        // Only the theme's letters are lowered, as the constant is lower case already. The cast
        // keeps a negative char from std::tolower, for which that is undefined.
        return std::equal(dark.begin(), dark.end(), theme_name.end() - dark.size(),
            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    return ends_with_dark('-') || ends_with_dark(':') ? Theme::Dark : Theme::Light;
}

Error Window::destroyed_error() const
{
    return Error("window `" + m_label + "` was destroyed");
}

Result<void> Window::request(std::function<Result<void>(Window&)> action)
{
    // Here the action runs before the call returns, so the caller gets its real outcome.
    if (m_platform.is_main_thread())
        return m_destroyed ? Result<void>(destroyed_error()) : action(*this);
    // The action is moved into the closure because it outlives this call. If the window is gone by
    // the time it runs, lock() gives null and the action is dropped.
    m_platform.post([weak = weak_from_this(), action = std::move(action)] {
        // Not awaited, as this layer promises: the caller was answered when it posted.
        if (auto window = weak.lock(); window && !window->m_destroyed)
            (void)action(*window);
    });
    return {};
}

// The window must be owned by a shared_ptr: without one weak_from_this() is empty, and the answer
// would be "window not found" for a window that exists.
template<typename T>
Result<T> Window::query(std::function<Result<T>(const Window&)> question) const
{
    return ask_main_thread<T>(m_platform, [weak = weak_from_this(), question = std::move(question)]() -> Result<T> {
        auto window = weak.lock();
        if (!window)
            return Error("window not found");
        // A window can be marked destroyed while something still holds it; its label is then still
        // there to name in the error.
        if (window->m_destroyed)
            return window->destroyed_error();
        return question(*window);
    });
}

Result<void> Window::show()
{
    return request([](Window& w) { return w.show_impl(); });
}
Result<void> Window::hide()
{
    return request([](Window& w) { return w.hide_impl(); });
}
Result<void> Window::set_focus()
{
    return request([](Window& w) { return w.set_focus_impl(); });
}
Result<void> Window::close()
{
    return request([](Window& w) { return w.close_impl(); });
}

Result<void> Window::evaluate_script(std::string script)
{
    // The closure owns the script, since it may run after this function has returned.
    return request([script = std::move(script)](Window& w) { return w.evaluate_script_impl(script); });
}

Result<void> Window::reload()
{
    return request([](Window& w) { return w.reload_impl(); });
}

Result<void> Window::load_url(std::string url)
{
    return request([url = std::move(url)](Window& w) { return w.load_url_impl(url); });
}

Result<void> Window::minimize()
{
    return request([](Window& w) { return w.minimize_impl(); });
}

Result<void> Window::unminimize()
{
    return request([](Window& w) { return w.unminimize_impl(); });
}

Result<void> Window::run_editing_command(EditingCommand command)
{
    return request([command](Window& w) { return w.run_editing_command_impl(command); });
}

Result<void> Window::set_outer_position(PhysicalPosition position)
{
    return request([position](Window& w) { return w.set_outer_position_impl(position); });
}

Result<void> Window::set_inner_size(PhysicalSize size)
{
    return request([size](Window& w) { return w.set_inner_size_impl(size); });
}

Result<void> Window::set_min_inner_size(PhysicalSize size)
{
    return request([size](Window& w) { return w.set_min_inner_size_impl(size); });
}

Result<void> Window::set_maximized(bool maximized)
{
    return request([maximized](Window& w) { return w.set_maximized_impl(maximized); });
}

Result<void> Window::set_fullscreen(bool fullscreen)
{
    return request([fullscreen](Window& w) { return w.set_fullscreen_impl(fullscreen); });
}

Result<void> Window::set_decorations(bool decorations)
{
    return request([decorations](Window& w) { return w.set_decorations_impl(decorations); });
}

Result<void> Window::set_title(std::string title)
{
    return request([title = std::move(title)](Window& w) { return w.set_title_impl(title); });
}

Result<void> Window::toggle_maximize()
{
    // The state is read inside the action, so a posted toggle acts on what the window is when it
    // runs, not when it was asked for. The *_impl functions are called directly because request()
    // has already checked the thread and the window.
    return request([](Window& w) -> Result<void> {
        TRY(auto maximized, w.is_maximized_impl());
        if (maximized)
            return w.set_maximized_impl(false);
        TRY(auto maximizable, w.is_maximizable_impl());
        // A window that cannot be maximised is left as it is, and that counts as success.
        return maximizable ? w.set_maximized_impl(true) : Result<void>();
    });
}

Result<void> Window::start_dragging()
{
    return request([](Window& w) -> Result<void> {
        TRY(auto visible, w.is_visible_impl());
        // This error reaches only a caller on the main thread; request() discards the outcome of a
        // posted action.
        if (!visible)
            return Error("window `" + w.label() + "` is hidden and cannot be dragged");
        return w.start_dragging_impl();
    });
}

// Defines a public query that forwards to the backend function with _impl added to its name, so
// inner_size asks inner_size_impl. The type is passed to query() explicitly because it cannot be
// deduced from a lambda.
#define TESSALY_WINDOW_QUERY(type, name) \
    Result<type> Window::name() const \
    { \
        return query<type>([](const Window& w) { return w.name##_impl(); }); \
    }

TESSALY_WINDOW_QUERY(PhysicalPosition, inner_position)
TESSALY_WINDOW_QUERY(PhysicalPosition, outer_position)
TESSALY_WINDOW_QUERY(PhysicalSize, inner_size)
TESSALY_WINDOW_QUERY(PhysicalSize, outer_size)
TESSALY_WINDOW_QUERY(double, scale_factor)
TESSALY_WINDOW_QUERY(bool, is_maximized)
TESSALY_WINDOW_QUERY(bool, is_minimized)
TESSALY_WINDOW_QUERY(bool, is_fullscreen)
TESSALY_WINDOW_QUERY(bool, is_decorated)
TESSALY_WINDOW_QUERY(bool, is_resizable)
TESSALY_WINDOW_QUERY(bool, is_visible)
TESSALY_WINDOW_QUERY(bool, is_focused)
TESSALY_WINDOW_QUERY(bool, is_maximizable)
TESSALY_WINDOW_QUERY(bool, is_minimizable)
TESSALY_WINDOW_QUERY(bool, is_closable)
TESSALY_WINDOW_QUERY(bool, is_enabled)
TESSALY_WINDOW_QUERY(bool, is_always_on_top)
TESSALY_WINDOW_QUERY(std::string, title)
TESSALY_WINDOW_QUERY(Theme, theme)
TESSALY_WINDOW_QUERY(std::optional<Monitor>, current_monitor)
TESSALY_WINDOW_QUERY(std::string, url)

#undef TESSALY_WINDOW_QUERY

}
