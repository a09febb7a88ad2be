#include "web/deep_link.h"

#include "config/config.h"
#include "shell/dom_event_script.h"
#include "shell/json_literal.h"
#include "web/access_rules.h"
#include "web/deep_link_receiver.h"
#include "web/main_window.h"
#include "web/notifications.h"

namespace tessaly::web {

std::string deep_link_event_script(std::string_view link, std::optional<std::string_view> origin)
{
    std::string guard;
    if (origin)
        guard = "if (window.location.origin !== " + shell::json_string_literal(*origin).value_or("\"\"") + ") return; ";
    // A launch link goes out when a load is committed, and the new document
    // may not have run its own head scripts yet: a listener added there would
    // miss the event and the link would be lost. While the document is still
    // being parsed, the event waits until parsing is done.
    return "(() => { " + guard + "const send = () => " + shell::custom_event_script("deep-link", { "url", link })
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

namespace tessaly::web {

bool takes_launch_links(std::string_view window_label, std::string_view page_url, std::string_view app_url)
{
    return window_label == config::main_window_label && classify_origin(page_url, app_url, {}) == Origin::Local;
}

void deliver_pending_deep_link(shell::AppHandle app, shell::Window& window, std::string_view page_url)
{
    auto state = app.state<DeepLinkState>();
    if (!state)
        return;
    if (window.label() == config::main_window_label)
        state->main_page_committed(std::string(page_url));
    // A link may carry a sign-in code: a sign-in site, the offline page or a
    // pop-up must never see it, so it waits for the app's own page.
    auto url = app_url(app);
    if (!takes_launch_links(window.label(), page_url, url))
        return;
    // Fire-and-forget: a page that went away during its load takes no link.
    if (auto link = state->take())
        (void)window.evaluate_script(deep_link_event_script(*link, web_origin(url)));
}

void hold_links_for_new_main_page(shell::AppHandle app, const shell::Window& window)
{
    auto state = app.state<DeepLinkState>();
    if (state && window.label() == config::main_window_label)
        state->main_page_ended();
}

void deliver_deep_link(shell::AppHandle app, std::string link)
{
    app.post([app, link = std::move(link)]() mutable {
        auto main = app.get_window(config::main_window_label);
        auto state = app.state<DeepLinkState>();
        if (!main || !state)
            return;
        auto url = app_url(app);
        if (!takes_launch_links(main->label(), state->main_page(), url)) {
            state->set(std::move(link));
            return;
        }
        // Should the page have moved on after all, the script finds another
        // origin and sends nothing; a page that is gone takes no link.
        (void)main->evaluate_script(deep_link_event_script(link, web_origin(url)));
    });
}

}
