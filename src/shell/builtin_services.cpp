/*
 * Builds the list of the shell's own services, new objects on each call, which the caller then
 * owns.
 */
#include "shell/builtin_services.h"

#include "shell/app_service.h"
#include "shell/event_service.h"
#include "shell/image_service.h"
#include "shell/menu_service.h"
#include "shell/path_service.h"
#include "shell/resources_service.h"
#include "shell/webview_service.h"
#include "shell/window_service.h"

namespace tessaly::shell {

std::vector<std::unique_ptr<Service>> builtin_services()
{
    // Filled one by one because an initializer list copies its elements and a unique_ptr cannot be
    // copied; the vector keeps the order of these lines.
    std::vector<std::unique_ptr<Service>> services;
    services.push_back(std::make_unique<EventService>());
    services.push_back(std::make_unique<AppService>());
    services.push_back(std::make_unique<WindowService>());
    services.push_back(std::make_unique<WebviewService>());
    services.push_back(std::make_unique<PathService>());
    services.push_back(std::make_unique<ImageService>());
    services.push_back(std::make_unique<MenuService>());
    services.push_back(std::make_unique<ResourcesService>());
    return services;
}

}
