#include "web/deep_link.h"

#include "shell/dom_event_script.h"
#include "web/deep_link_receiver.h"

namespace tessaly::web {

std::string deep_link_event_script(std::string_view link)
{
    // A launch link goes out when a load is committed, and the new document
    // may not have run its own head scripts yet: a listener added there would
    // miss the event and the link would be lost. While the document is still
    // being parsed, the event waits until parsing is done.
    return "(() => { const send = () => " + shell::custom_event_script("deep-link", { "url", link })
        + "; if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', send, { once: true "
          "});"
          " else send(); })()";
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
