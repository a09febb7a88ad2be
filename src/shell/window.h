#pragma once

// A window with its web view, as the core sees it.
//
// The public methods form one layer shared by every backend: requests made off
// the main thread are posted to it, queries made off the main thread wait for
// it. Backends implement only the protected *_impl functions, which always run
// on the main thread.
//
// Thread safety: every public method may be called from any thread, except that
// a query must not be made from a thread the main thread is waiting for.

#include "shell/geometry.h"
#include "shell/result.h"

#include <functional>
#include <memory>
#include <string>

namespace tessaly::shell {

class Platform;

class Window : public std::enable_shared_from_this<Window> {
public:
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The window's label; its web view carries the same label.
    const std::string& label() const { return m_label; }

    // Requests. Off the main thread they are posted and not awaited; the
    // Result then only says whether the request could be posted.
    Result<void> show();
    Result<void> hide();
    // Brings the window to the front and gives it the keyboard; has no effect
    // on a hidden or minimised window.
    Result<void> set_focus();
    // Closes the window as if the user asked to, so close handlers run.
    Result<void> close();
    // Runs a script in the window's web view; the outcome is not reported.
    Result<void> evaluate_script(std::string script);

    Result<void> set_outer_position(PhysicalPosition);
    Result<void> set_inner_size(PhysicalSize);
    Result<void> set_maximized(bool);
    Result<void> set_fullscreen(bool);
    Result<void> set_decorations(bool);

    // Queries, in physical pixels.
    Result<PhysicalPosition> inner_position() const;
    Result<PhysicalPosition> outer_position() const;
    Result<PhysicalSize> inner_size() const;
    Result<PhysicalSize> outer_size() const;
    Result<double> scale_factor() const;
    Result<bool> is_maximized() const;
    Result<bool> is_minimized() const;
    Result<bool> is_fullscreen() const;
    Result<bool> is_decorated() const;
    Result<bool> is_resizable() const;
    Result<bool> is_visible() const;
    Result<std::string> title() const;
    // The address of the page the web view shows now.
    Result<std::string> url() const;

protected:
    Window(std::string label, Platform& platform)
        : m_label(std::move(label))
        , m_platform(platform)
    {
    }

    virtual Result<void> show_impl() = 0;
    virtual Result<void> hide_impl() = 0;
    virtual Result<void> set_focus_impl() = 0;
    virtual Result<void> close_impl() = 0;
    virtual Result<void> evaluate_script_impl(const std::string& script) = 0;
    virtual Result<void> set_outer_position_impl(PhysicalPosition) = 0;
    virtual Result<void> set_inner_size_impl(PhysicalSize) = 0;
    virtual Result<void> set_maximized_impl(bool) = 0;
    virtual Result<void> set_fullscreen_impl(bool) = 0;
    virtual Result<void> set_decorations_impl(bool) = 0;

    virtual Result<PhysicalPosition> inner_position_impl() const = 0;
    virtual Result<PhysicalPosition> outer_position_impl() const = 0;
    virtual Result<PhysicalSize> inner_size_impl() const = 0;
    virtual Result<PhysicalSize> outer_size_impl() const = 0;
    virtual Result<double> scale_factor_impl() const = 0;
    virtual Result<bool> is_maximized_impl() const = 0;
    virtual Result<bool> is_minimized_impl() const = 0;
    virtual Result<bool> is_fullscreen_impl() const = 0;
    virtual Result<bool> is_decorated_impl() const = 0;
    virtual Result<bool> is_resizable_impl() const = 0;
    virtual Result<bool> is_visible_impl() const = 0;
    virtual Result<std::string> title_impl() const = 0;
    virtual Result<std::string> url_impl() const = 0;

    Platform& platform() const { return m_platform; }

private:
    Result<void> request(std::function<Result<void>(Window&)> action);
    template<typename T>
    Result<T> query(std::function<Result<T>(const Window&)> question) const;

    std::string m_label;
    Platform& m_platform;
};

}
