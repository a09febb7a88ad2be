#include "web/deep_link.h"

#include "shell/json_literal.h"
#include "web/deep_link_receiver.h"

namespace tessaly::web {

std::string deep_link_event_script(std::string_view link)
{
    auto literal = shell::json_string_literal(link).value_or("\"\"");
    return "window.dispatchEvent(new CustomEvent('deep-link', { detail: { url: " + literal + " } }))";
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
