/*
 * Writes each registration straight into one shared core, which run() then starts with the given
 * context. Services and URI schemes accumulate, while setting any other handler again replaces the
 * one before.
 */
#include "shell/builder.h"

#include "shell/app_core.h"

namespace tessaly::shell {

Builder::Builder(std::unique_ptr<Platform> platform)
    : m_core(std::make_shared<AppCore>(std::move(platform)))
{
}

Builder::~Builder() = default;
// A moved-from builder holds no core, so it may only be destroyed or assigned to: every other
// method dereferences the pointer.
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

// Lets the manage() template in the header reach the registry although AppCore is only declared
// there.
StateRegistry& Builder::registry()
{
    return m_core->registry();
}

Builder& Builder::service(std::unique_ptr<Service> added)
{
    m_core->services.push_back(std::move(added));
    return *this;
}

Builder& Builder::register_uri_scheme(std::string scheme, UriSchemeHandler handler)
{
    // Appended without a look for the same scheme, so a duplicate stays in the list beside the
    // first.
    m_core->uri_schemes.emplace_back(std::move(scheme), std::move(handler));
    return *this;
}

Builder& Builder::setup(SetupHandler handler)
{
    m_core->setup = std::move(handler);
    return *this;
}

Builder& Builder::on_menu_event(MenuEventHandler handler)
{
    m_core->menu_handler = std::move(handler);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler)
{
    m_core->command_handler = std::move(handler);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler)
{
    m_core->window_handler = std::move(handler);
    return *this;
}

Builder& Builder::on_page_load(PageLoadHandler handler)
{
    m_core->page_load_handler = std::move(handler);
    return *this;
}

Builder& Builder::on_popup_request(PopupHandler handler)
{
    m_core->popup_handler = std::move(handler);
    return *this;
}

Builder& Builder::on_download_request(DownloadHandler handler)
{
    m_core->download_handler = std::move(handler);
    return *this;
}

Builder& Builder::notifications(
    NotificationOrigins origins, NotificationHandler handler, NotificationActivatedHandler activated)
{
    m_core->notification_origins = std::move(origins);
    m_core->notification_handler = std::move(handler);
    m_core->notification_activated_handler = std::move(activated);
    return *this;
}

Result<void> Builder::run(Context context)
{
    // The builder keeps its own reference throughout the call, so the core outlives the loop even
    // when no handle is left.
    return m_core->run(std::move(context));
}

}
