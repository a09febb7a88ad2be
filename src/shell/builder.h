#pragma once

// Builds and runs the application: the program registers its state, services
// and handlers here, then hands the main thread to run().

#include "shell/app_handle.h"
#include "shell/command.h"
#include "shell/context.h"
#include "shell/download.h"
#include "shell/events.h"
#include "shell/notification.h"
#include "shell/platform.h"
#include "shell/popup.h"
#include "shell/result.h"
#include "shell/service.h"
#include "shell/uri_scheme.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::shell {

class AppCore;
class Window;

using SetupHandler = std::function<Result<void>(AppHandle)>;
using MenuEventHandler = std::function<void(AppHandle, const std::string& item_id)>;
using WindowEventHandler = std::function<void(AppHandle, Window&, const WindowEvent&)>;
using PageLoadHandler = std::function<void(AppHandle, Window&, const PageLoad&)>;
// The origins ("scheme://host[:port]") whose pages may show notifications.
using NotificationOrigins = std::function<std::vector<std::string>(const Context&)>;

class Builder {
public:
    // A builder with the window shell's default settings on the given backend.
    explicit Builder(std::unique_ptr<Platform>);
    ~Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;

    template<typename T>
    Builder& manage(std::shared_ptr<T> state)
    {
        registry().manage(std::move(state));
        return *this;
    }

    // Services initialise in the order they are added.
    Builder& service(std::unique_ptr<Service>);
    Builder& register_uri_scheme(std::string scheme, UriSchemeHandler);
    // Runs once on the main thread when the loop is ready and the configured
    // windows exist; an error stops the program.
    Builder& setup(SetupHandler);
    Builder& on_menu_event(MenuEventHandler);
    Builder& invoke_handler(CommandHandler);
    Builder& on_window_event(WindowEventHandler);
    Builder& on_page_load(PageLoadHandler);
    // Decides which windows pages may open; without a handler none.
    Builder& on_popup_request(PopupHandler);
    // Decides which downloads the user is asked to save; without a handler none.
    Builder& on_download_request(DownloadHandler);
    // Pages of these origins may show notifications, which the handler turns
    // into the desktop's; without a handler notifications are dropped.
    Builder& notifications(NotificationOrigins, NotificationHandler, NotificationActivatedHandler);

    // Builds the application, initialises the services, runs the event loop on
    // the calling thread and returns once it has ended and the exit event has
    // been handled. The error text is complete: a set-up failure reads
    // "Failed to setup app: " and the set-up step's error.
    Result<void> run(Context);

private:
    StateRegistry& registry();

    std::shared_ptr<AppCore> m_core;
};

}
