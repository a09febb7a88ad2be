#pragma once

// The pending launch deep link and the script that hands a link to a page.

#include "shell/app_handle.h"
#include "shell/window.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessaly::web {

// The link that launched the program, until a page has received it.
// Thread safety: safe from any thread; the lock is held only for the copy.
class DeepLinkState {
public:
    void set(std::string link)
    {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(link);
    }

    // Takes the pending link out, leaving the state empty.
    std::optional<std::string> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_pending, std::nullopt);
    }

    // The address of the document the main window last committed: the page
    // that would run a script sent now. The window's own address already
    // names a page that is still on its way.
    void main_page_committed(std::string url)
    {
        std::lock_guard lock(m_mutex);
        m_main_page = std::move(url);
    }
    // The main window's page is gone with its web process: no document
    // would run a script sent now, until the next one is committed.
    void main_page_ended()
    {
        std::lock_guard lock(m_mutex);
        m_main_page.clear();
    }
    std::string main_page()
    {
        std::lock_guard lock(m_mutex);
        return m_main_page;
    }

private:
    std::mutex m_mutex;
    std::optional<std::string> m_pending;
    std::string m_main_page;
};

// The script that dispatches the "deep-link" DOM event with the link as its
// detail's url, at once or, while the document is still being parsed, once it
// has been. A link that is not valid UTF-8 is sent as the empty text. With an
// origin, a document of any other origin gets nothing: between the decision
// to send and the script running, the page may have gone elsewhere.
std::string deep_link_event_script(std::string_view link, std::optional<std::string_view> origin = std::nullopt);

// Whether a page that has just loaded in a window may receive launch links:
// only the main window's pages on the app's origin do.
bool takes_launch_links(std::string_view window_label, std::string_view page_url, std::string_view app_url);

// Hands a pending launch link to the page that has just loaded, when it may
// have it; otherwise the link keeps waiting.
void deliver_pending_deep_link(shell::AppHandle, shell::Window&, std::string_view page_url);

// A link that arrives while the program runs: sent to the main window's page
// at once when that page is on the app's origin, else kept until one is.
// Safe from any thread: the decision is posted to the main thread, where
// pages load, so that a page loading meanwhile cannot miss the link.
void deliver_deep_link(shell::AppHandle, std::string link);

// The web process of `window` ended: when it is the main window's, links
// wait for the page that replaces the lost one instead of going to a page
// that can no longer run them.
void hold_links_for_new_main_page(shell::AppHandle, const shell::Window&);

// Stores the first link the deep-link receiver holds, if it holds any, as the
// pending launch link. A receiver that holds none leaves the state as it is.
void record_launch_deep_link(shell::AppHandle);

}
