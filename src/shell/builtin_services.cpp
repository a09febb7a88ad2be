#include "shell/builtin_services.h"

#include "shell/event_service.h"

namespace tessaly::shell {

std::vector<std::unique_ptr<Plugin>> builtin_services()
{
    std::vector<std::unique_ptr<Plugin>> services;
    services.push_back(std::make_unique<EventService>());
    return services;
}

}
