#pragma once

// The deep-link receiver: a platform service that holds the links of the
// program's URL schemes the desktop handed over, announces each delivery to
// the pages as "deep-link://new-url", and lets a page read the current links
// ("get_current").
//
// On Linux the desktop hands a link over on the command line (the desktop
// entry's "%u"): a first launch's links are the receiver's first delivery. A
// link opened while the program runs starts it again, and reaches the page
// through the single-instance guard instead.

#include "shell/builder.h"
#include "shell/service.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::web {

// The links the receiver holds: nothing until the first delivery, then the
// whole last delivery. Shared state, so the set-up step can read it.
// Thread safety: safe from any thread; the lock is held only for the copy.
class ReceivedDeepLinks {
public:
    std::optional<std::vector<std::string>> current() const
    {
        std::lock_guard lock(m_mutex);
        return m_links;
    }

    void replace(std::vector<std::string> links)
    {
        std::lock_guard lock(m_mutex);
        m_links = std::move(links);
    }

private:
    mutable std::mutex m_mutex;
    std::optional<std::vector<std::string>> m_links;
};

class DeepLinkReceiver final : public shell::Service {
public:
    // `launch_arguments` are the process's own, program path first.
    DeepLinkReceiver(std::shared_ptr<ReceivedDeepLinks>, std::vector<std::string> launch_arguments);

    std::string_view name() const override { return "deep-link"; }
    // Reads the schemes from the service's settings and takes the launch links.
    shell::Result<void> initialize(shell::AppHandle) override;
    bool handle_call(shell::AppHandle, std::string_view operation, shell::Invoke&) override;

    // A delivery from the desktop: replaces the current links and tells every
    // listening page, with the links in the order delivered.
    void deliver(shell::AppHandle, std::vector<std::string> links);

private:
    std::shared_ptr<ReceivedDeepLinks> m_links;
    std::vector<std::string> m_launch_arguments;
};

// The arguments after the program path that are URLs of one of the schemes
// (any letter case), in order.
std::vector<std::string> deep_links_among(
    const std::vector<std::string>& arguments, const std::vector<std::string>& schemes);

// Registers the receiver's links as shared state and adds the receiver.
void add_deep_link_receiver(shell::Builder&, std::vector<std::string> launch_arguments);

}
