#pragma once

// A window with its web view, as the core sees it.
//
// The public methods form one layer shared by every backend: requests made off
// the main thread are posted to it, queries made off the main thread wait for
// it, and a window that was destroyed answers every call with an error.
// Backends implement only the protected *_impl functions, which always run on
// the main thread and only while the window exists.
//
// Thread safety: every public method may be called from any thread, except that
// a query must not be made from a thread the main thread is waiting for.

#include "shell/geometry.h"
#include "shell/result.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::shell {

class Platform;

// The colour scheme the desktop asks applications to use.
enum class Theme { Light, Dark };

// The desktop's theme from its settings: dark when the user prefers dark
// applications, or when the theme's name picks a dark variant, either by a
// "-dark" suffix ("Adwaita-dark") or by a ":dark" variant ("Adwaita:dark", as
// GTK_THEME names it). Letter case does not matter.
Theme theme_from_settings(bool prefers_dark, std::string_view theme_name);

// The editing commands of a web view, as the Edit menu offers them.
enum class EditingCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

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
    // Loads the web view's current page again, also after its web process ended.
    Result<void> reload();
    // Makes the web view go to `url`.
    Result<void> load_url(std::string url);
    // Asks the window system to minimise the window.
    Result<void> minimize();
    // Asks the window system to bring a minimised window back, as a click on
    // its entry in the task list does; no effect on one that is not minimised.
    Result<void> unminimize();
    // Runs an editing command in the web view, on its selection or focused field.
    Result<void> run_editing_command(EditingCommand);

    Result<void> set_outer_position(PhysicalPosition);
    Result<void> set_inner_size(PhysicalSize);
    // The size below which the user cannot make the page.
    Result<void> set_min_inner_size(PhysicalSize);
    Result<void> set_maximized(bool);
    Result<void> set_fullscreen(bool);
    Result<void> set_decorations(bool);
    Result<void> set_title(std::string);
    // Maximises a window that is not maximised, and restores one that is. A
    // window that is not maximisable is only ever restored.
    Result<void> toggle_maximize();
    // Lets the user move the window with the pointer, as if the title bar had
    // been grabbed at the pointer's position; fails for a hidden window.
    Result<void> start_dragging();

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
    // Whether the window has the keyboard.
    Result<bool> is_focused() const;
    Result<bool> is_maximizable() const;
    Result<bool> is_minimizable() const;
    Result<bool> is_closable() const;
    // Whether the window takes input.
    Result<bool> is_enabled() const;
    Result<bool> is_always_on_top() const;
    Result<std::string> title() const;
    Result<Theme> theme() const;
    // The monitor that shows most of the window; nothing when the window is
    // on none, or not placed yet.
    Result<std::optional<Monitor>> current_monitor() const;
    // The address of the page the web view shows now.
    Result<std::string> url() const;

    // Whether the window system destroyed the window. Safe from any thread.
    bool is_destroyed() const { return m_destroyed; }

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
    virtual Result<void> reload_impl() = 0;
    virtual Result<void> load_url_impl(const std::string& url) = 0;
    virtual Result<void> minimize_impl() = 0;
    virtual Result<void> unminimize_impl() = 0;
    virtual Result<void> run_editing_command_impl(EditingCommand) = 0;
    virtual Result<void> set_outer_position_impl(PhysicalPosition) = 0;
    virtual Result<void> set_inner_size_impl(PhysicalSize) = 0;
    virtual Result<void> set_min_inner_size_impl(PhysicalSize) = 0;
    virtual Result<void> set_maximized_impl(bool) = 0;
    virtual Result<void> set_fullscreen_impl(bool) = 0;
    virtual Result<void> set_decorations_impl(bool) = 0;
    virtual Result<void> set_title_impl(const std::string&) = 0;
    virtual Result<void> start_dragging_impl() = 0;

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
    virtual Result<bool> is_focused_impl() const = 0;
    virtual Result<bool> is_maximizable_impl() const = 0;
    virtual Result<bool> is_minimizable_impl() const = 0;
    virtual Result<bool> is_closable_impl() const = 0;
    virtual Result<bool> is_enabled_impl() const = 0;
    virtual Result<bool> is_always_on_top_impl() const = 0;
    virtual Result<std::string> title_impl() const = 0;
    virtual Result<Theme> theme_impl() const = 0;
    virtual Result<std::optional<Monitor>> current_monitor_impl() const = 0;
    virtual Result<std::string> url_impl() const = 0;

    Platform& platform() const { return m_platform; }
    // The backend reports that the window system destroyed the window, before
    // it tells the observer; from then on no *_impl function is called.
    void mark_destroyed() { m_destroyed = true; }

private:
    Error destroyed_error() const;
    Result<void> request(std::function<Result<void>(Window&)> action);
    template<typename T>
    Result<T> query(std::function<Result<T>(const Window&)> question) const;

    std::string m_label;
    Platform& m_platform;
    std::atomic<bool> m_destroyed = false;
};

}
