#include "shell/window.h"

#include "shell/main_thread.h"
#include "shell/platform.h"

namespace tessaly::shell {

Result<void> Window::request(std::function<Result<void>(Window&)> action)
{
    if (m_platform.is_main_thread())
        return action(*this);
    m_platform.post([weak = weak_from_this(), action = std::move(action)] {
        if (auto window = weak.lock())
            (void)action(*window);
    });
    return {};
}

template<typename T>
Result<T> Window::query(std::function<Result<T>(const Window&)> question) const
{
    return ask_main_thread<T>(m_platform, [weak = weak_from_this(), question = std::move(question)]() -> Result<T> {
        if (auto window = weak.lock())
            return question(*window);
        return Error("window not found");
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
    return request([script = std::move(script)](Window& w) { return w.evaluate_script_impl(script); });
}

Result<void> Window::set_outer_position(PhysicalPosition position)
{
    return request([position](Window& w) { return w.set_outer_position_impl(position); });
}

Result<void> Window::set_inner_size(PhysicalSize size)
{
    return request([size](Window& w) { return w.set_inner_size_impl(size); });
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
TESSALY_WINDOW_QUERY(std::string, title)
TESSALY_WINDOW_QUERY(std::string, url)

#undef TESSALY_WINDOW_QUERY

}
