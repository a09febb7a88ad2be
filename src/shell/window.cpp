#include "shell/window.h"

#include "shell/platform.h"

#include <chrono>
#include <future>

namespace tessaly::shell {

namespace {

// How long a query from another thread waits for the main thread. The loop
// may have ended, in which case posted work never runs.
constexpr auto main_thread_answer_timeout = std::chrono::seconds(5);

}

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
    if (m_platform.is_main_thread())
        return question(*this);
    auto answer = std::make_shared<std::promise<Result<T>>>();
    auto future = answer->get_future();
    m_platform.post([weak = weak_from_this(), question = std::move(question), answer] {
        if (auto window = weak.lock())
            answer->set_value(question(*window));
        else
            answer->set_value(Error("window not found"));
    });
    if (future.wait_for(main_thread_answer_timeout) != std::future_status::ready)
        return Error("the event loop did not answer");
    return future.get();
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
