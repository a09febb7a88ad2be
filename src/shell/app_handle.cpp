/*
 * Gives services and the program their access to the running application by passing each call on
 * to the core or its platform. Only monitors() and unhide() see to the main thread themselves; the
 * other calls run on the caller's thread, so the thread rules of what they reach apply to the
 * caller. Work that has to run on the loop can be handed over with post() or post_after().
 */
#include "shell/app_handle.h"

#include "shell/app_core.h"
#include "shell/main_thread.h"

namespace tessaly::shell {

std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const
{
    return m_core->get_window(label);
}

std::vector<std::shared_ptr<Window>> AppHandle::windows() const
{
    return m_core->windows();
}

Result<std::shared_ptr<Window>> AppHandle::create_window(const WindowSettings& settings) const
{
    return m_core->create_window(settings);
}

Result<std::vector<Monitor>> AppHandle::monitors() const
{
    auto& platform = m_core->platform();
    // The list comes back as the return value, so the platform can be captured by reference here,
    // unlike in unhide(), whose posted work outlasts the call.
    return ask_main_thread<std::vector<Monitor>>(
        platform, [&platform]() -> Result<std::vector<Monitor>> { return platform.monitors(); });
}

void AppHandle::unhide() const
{
    auto& platform = m_core->platform();
    if (platform.is_main_thread()) {
        m_core->unhide();
        return;
    }
    // Holds its own copy of the core, since this handle may be gone when the work runs. Off the
    // main thread the call returns before anything is unhidden.
    platform.post([core = m_core] { core->unhide(); });
}

void AppHandle::post(std::function<void()> work) const
{
    m_core->platform().post(std::move(work));
}

void AppHandle::post_after(std::chrono::milliseconds delay, std::function<void()> work) const
{
    m_core->platform().post_after(delay, std::move(work));
}

void AppHandle::watch_network(std::function<void()> changed) const
{
    m_core->platform().watch_network(std::move(changed));
}

TaskRunner& AppHandle::tasks() const
{
    return m_core->tasks();
}

WeakAppHandle AppHandle::weak() const
{
    return WeakAppHandle(m_core);
}

void AppHandle::exit() const
{
    // Only ends the loop: AppCore::run() then stops the tasks and lets the services take their
    // leave.
    m_core->platform().quit();
}

void AppHandle::restart() const
{
    // Noted before quit(), because AppCore::run() looks for the request once the loop has ended;
    // the other way round, it could miss it.
    m_core->request_restart();
    m_core->platform().quit();
}

void AppHandle::emit(const std::string& event, const nlohmann::json& payload) const
{
    m_core->emit(event, payload);
}

void AppHandle::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) const
{
    // The label is passed by address and only read during the call, so the caller's string need
    // not live longer.
    m_core->emit(event, payload, &label);
}

ResourceTable& AppHandle::resources() const
{
    return m_core->resources();
}

Result<void> AppHandle::open_url(const std::string& url) const
{
    return m_core->platform().open_url(url);
}

void AppHandle::reload_page(Window& window) const
{
    // Goes through the core and not straight to the window, so that a service can take the reload
    // over.
    m_core->reload_requested(window);
}

Result<void> AppHandle::reveal_path(const std::string& path) const
{
    return m_core->platform().reveal_path(path);
}

std::unique_ptr<MediaPlayerExport> AppHandle::export_media_player(
    const MediaPlayerIdentity& identity, MediaPlayerDelegate& delegate) const
{
    return m_core->platform().export_media_player(identity, delegate);
}

std::unique_ptr<StatusItemExport> AppHandle::export_status_item(
    const StatusItemIdentity& identity, const StatusItemContent& content, StatusItemDelegate& delegate) const
{
    return m_core->platform().export_status_item(identity, content, delegate);
}

void AppHandle::request_autostart(const AutostartRequest& request, std::function<void(Result<bool>)> done) const
{
    m_core->platform().request_autostart(request, std::move(done));
}

std::unique_ptr<MiniPlayerWindow> AppHandle::open_mini_player(const MiniPlayerIdentity& identity,
    const MiniPlayerPlacement& placement, const MiniPlayerContent& content, MiniPlayerDelegate& delegate) const
{
    return m_core->platform().open_mini_player(identity, placement, content, delegate);
}

std::unique_ptr<SuspendInhibition> AppHandle::inhibit_suspend(
    const std::string& reason, std::function<void()> unavailable) const
{
    return m_core->platform().inhibit_suspend(reason, std::move(unavailable));
}

const Context& AppHandle::context() const
{
    return m_core->context();
}

const StateRegistry& AppHandle::registry() const
{
    return m_core->registry();
}

}
