#include "shell/app_core.h"

#include "shell/process.h"
#include "shell/window.h"

namespace tessaly::shell {

Result<void> AppCore::run(Context context)
{
    m_context = std::move(context);

    if (auto initialized = m_platform->initialize(m_context.package); !initialized)
        return Error("error while running the application: " + initialized.error().message());

    for (auto& plugin : plugins) {
        if (auto initialized = plugin->initialize(handle()); !initialized) {
            return Error("error while running the application: failed to initialise service `"
                + std::string(plugin->name()) + "`: " + initialized.error().message());
        }
    }

    for (auto& [scheme, handler] : uri_schemes)
        m_platform->register_uri_scheme(scheme, handler);

    m_platform->run([this] { on_ready(); });

    if (m_setup_error)
        return *m_setup_error;

    for (auto& plugin : plugins)
        plugin->exit(handle());

    if (m_restart_requested) {
        auto executable = current_executable();
        if (!executable)
            return Error("failed to restart: " + executable.error().message());
        if (auto spawned = spawn_detached(executable.value(), process_arguments()); !spawned)
            return Error("failed to restart: " + spawned.error().message());
    }
    return {};
}

void AppCore::on_ready()
{
    for (const auto& settings : m_context.windows) {
        if (auto created = create_window(settings); !created) {
            m_setup_error = Error("error while running the application: failed to create window `" + settings.label
                + "`: " + created.error().message());
            m_platform->quit();
            return;
        }
    }
    if (setup) {
        if (auto done = setup(handle()); !done) {
            m_setup_error = Error("Failed to setup app: " + done.error().message());
            m_platform->quit();
        }
    }
}

Result<std::shared_ptr<Window>> AppCore::create_window(const WindowSettings& settings)
{
    if (get_window(settings.label))
        return Error("a window with the label `" + settings.label + "` already exists");
    auto with_icon = settings;
    if (!with_icon.icon)
        with_icon.icon = m_context.default_window_icon;
    auto created = m_platform->create_window(with_icon, *this);
    if (!created)
        return created;
    {
        std::lock_guard lock(m_windows_mutex);
        m_windows.emplace(settings.label, created.value());
    }
    for (auto& plugin : plugins)
        plugin->window_created(handle(), *created.value());
    return created;
}

void AppCore::window_event(Window& window, const WindowEvent& event)
{
    // Keep the window alive while its last event is handled.
    auto keep_alive = window.shared_from_this();
    for (auto& plugin : plugins)
        plugin->window_event(handle(), window, event);
    if (window_handler)
        window_handler(handle(), window, event);
    if (std::holds_alternative<Destroyed>(event)) {
        std::lock_guard lock(m_windows_mutex);
        auto found = m_windows.find(window.label());
        if (found != m_windows.end() && found->second.get() == &window)
            m_windows.erase(found);
    }
}

void AppCore::page_load(Window& window, const PageLoad& load)
{
    for (auto& plugin : plugins)
        plugin->page_load(handle(), window, load);
    if (page_load_handler)
        page_load_handler(handle(), window, load);
}

void AppCore::menu_event(const std::string& item_id)
{
    if (menu_handler)
        menu_handler(handle(), item_id);
}

std::shared_ptr<Window> AppCore::get_window(std::string_view label) const
{
    std::lock_guard lock(m_windows_mutex);
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Window>> AppCore::windows() const
{
    std::lock_guard lock(m_windows_mutex);
    std::vector<std::shared_ptr<Window>> all;
    for (const auto& [label, window] : m_windows)
        all.push_back(window);
    return all;
}

}
