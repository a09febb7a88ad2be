#include "web/deep_link.h"

#include "shell/dom_event_script.h"
#include "web/deep_link_receiver.h"

namespace tessaly::web {

std::string deep_link_event_script(std::string_view link)
{
    return shell::custom_event_script("deep-link", { "url", link });
}

void record_launch_deep_link(shell::AppHandle app)
{
    auto received = app.state<ReceivedDeepLinks>();
    auto pending = app.state<DeepLinkState>();
    if (!received || !pending)
        return;
    auto links = received->current();
    if (!links || links->empty())
        return;
    pending->set(links->front());
}

}
