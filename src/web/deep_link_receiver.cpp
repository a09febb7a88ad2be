/*
 * Keeps the latest batch of deep links in an object shared between the receiver and the program's
 * state. Links come in through initialize, from the launch arguments, or through deliver, and a
 * page reads them back with get_current. Code that wants the launch links from the shared state
 * must run after initialize.
 */
#include "web/deep_link_receiver.h"

#include "shell/context.h"
#include "shell/url.h"
#include "text/text.h"

#include <algorithm>

namespace tessaly::web {

std::vector<std::string> deep_links_among(
    const std::vector<std::string>& arguments, const std::vector<std::string>& schemes)
{
    std::vector<std::string> links;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        auto url = shell::Url::parse(arguments[i]);
        if (url && std::find(schemes.begin(), schemes.end(), url.value().scheme) != schemes.end())
            links.push_back(arguments[i]);
    }
    return links;
}

DeepLinkReceiver::DeepLinkReceiver(std::shared_ptr<ReceivedDeepLinks> links, std::vector<std::string> launch_arguments)
    : m_links(std::move(links))
    , m_launch_arguments(std::move(launch_arguments))
{
}

shell::Result<void> DeepLinkReceiver::initialize(shell::AppHandle app)
{
    std::vector<std::string> schemes;
    // Lowercased because deep_links_among compares schemes exactly.
    for (const auto& scheme : app.context().deep_link.desktop_schemes)
        schemes.push_back(text::ascii_lowercase(scheme));
    // Without a link the state stays unset, so get_current answers null, not an empty list.
    if (auto links = deep_links_among(m_launch_arguments, schemes); !links.empty())
        m_links->replace(std::move(links));
    return {};
}

bool DeepLinkReceiver::handle_call(shell::AppHandle, std::string_view operation, shell::Invoke& invoke)
{
    if (operation != "get_current")
        return false;
    auto links = m_links->current();
    invoke.resolve(links ? nlohmann::json(*links) : nlohmann::json(nullptr));
    return true;
}

void DeepLinkReceiver::deliver(shell::AppHandle app, std::vector<std::string> links)
{
    // Stored before the event goes out, so a page that answers it with get_current finds the new
    // links.
    m_links->replace(links);
    app.emit("deep-link://new-url", links);
}

void add_deep_link_receiver(shell::Builder& builder, std::vector<std::string> launch_arguments)
{
    auto links = std::make_shared<ReceivedDeepLinks>();
    builder.manage(links);
    builder.service(std::make_unique<DeepLinkReceiver>(links, std::move(launch_arguments)));
}

}
