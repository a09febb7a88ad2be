// The simulated desktop's menus and dialogs.

#include "shell/testing/test_platform.h"

#include <algorithm>
#include <utility>

namespace tessaly::shell::testing {

namespace {

// Gives null when the window is not a TestWindow. shared_from_this throws std::bad_weak_ptr unless
// a shared_ptr already owns the window, so one built on the stack cannot be passed here.
std::shared_ptr<TestWindow> as_test_window(Window& window)
{
    return std::dynamic_pointer_cast<TestWindow>(window.shared_from_this());
}

}

// A configured failure returns before the assignment, so the menu and callback installed earlier
// stay in place.
Result<void> TestPlatform::set_app_menu(std::shared_ptr<Menu> menu, MenuActivation activated)
{
    note_thread("set_app_menu");
    if (m_app_menu_failure)
        return Error(*m_app_menu_failure);
    // The window is left empty, so simulate_menu_choice passes a null window to this menu's
    // callback.
    m_app_menu = InstalledMenu { std::move(menu), std::move(activated), {} };
    return {};
}

// Replaces whatever menu the window had; a null menu just removes it.
Result<void> TestPlatform::set_window_menu(Window& window, std::shared_ptr<Menu> menu, MenuActivation activated)
{
    note_thread("set_window_menu");
    auto owner = as_test_window(window);
    if (!owner)
        return Error("window `" + window.label() + "` is not a test window");
    // Sweeps out entries of windows that are gone along with this window's own, so the push below
    // leaves one entry per window.
    std::erase_if(m_window_menus, [&](const InstalledMenu& installed) {
        auto held = installed.window.lock();
        return !held || held == owner;
    });
    if (menu)
        m_window_menus.push_back(InstalledMenu { std::move(menu), std::move(activated), owner });
    return {};
}

// Gives null when no live window with that label has its own menu; the app menu is not a fallback.
// The destroyed() check matters because a shared pointer held elsewhere can keep a destroyed
// window's object alive.
std::shared_ptr<Menu> TestPlatform::window_menu(const std::string& label) const
{
    for (const auto& installed : m_window_menus) {
        auto window = installed.window.lock();
        if (window && !window->destroyed() && window->label() == label)
            return installed.menu;
    }
    return nullptr;
}

// Keeps two records: m_popups grows with each call as a history, while m_open_popup holds just the
// latest popup, the one simulate_menu_choice can choose from.
Result<void> TestPlatform::popup_menu(
    Window& window, std::shared_ptr<Menu> menu, std::optional<MenuPosition> position, MenuActivation activated)
{
    note_thread("popup_menu");
    auto owner = as_test_window(window);
    if (!owner)
        return Error("window `" + window.label() + "` is not a test window");
    // The menu is copied here and moved on the next line; swapping the two would record a null
    // menu.
    m_popups.push_back(MenuPopup { window.label(), menu, position });
    m_open_popup = InstalledMenu { std::move(menu), std::move(activated), owner };
    return {};
}

// Recording the submenu does not by itself make its items choosable, since simulate_menu_choice
// looks in the popup, window and app menus.
Result<void> TestPlatform::set_help_menu(std::shared_ptr<MenuItem> submenu)
{
    note_thread("set_help_menu");
    m_help_menu = std::move(submenu);
    return {};
}

Result<void> TestPlatform::set_windows_menu(std::shared_ptr<MenuItem> submenu)
{
    note_thread("set_windows_menu");
    m_windows_menu = std::move(submenu);
    return {};
}

// Searches the open popup first, then the menus of live windows, then the app menu. The first menu
// containing the id settles the outcome: if the item is disabled there, the call fails even when a
// later menu has an enabled item with the same id.
Result<void> TestPlatform::simulate_menu_choice(const std::string& item_id)
{
    struct Candidate {
        InstalledMenu installed;
        bool popup;
    };
    // Holds copies, because the activation callback may install or remove menus, which would
    // otherwise change the containers and the callback while they are in use.
    std::vector<Candidate> candidates;
    if (m_open_popup)
        candidates.push_back({ *m_open_popup, true });
    for (const auto& installed : m_window_menus) {
        auto window = installed.window.lock();
        if (window && !window->destroyed())
            candidates.push_back({ installed, false });
    }
    if (m_app_menu.menu)
        candidates.push_back({ m_app_menu, false });

    for (const auto& [installed, popup] : candidates) {
        auto path = installed.menu->path_to(item_id);
        if (path.empty())
            continue;
        // Each step down to the item must be enabled: an enabled item inside a disabled submenu
        // cannot be chosen.
        if (std::any_of(path.begin(), path.end(), [](const auto& step) { return !step->is_enabled(); }))
            return Error("the menu item `" + item_id + "` is disabled");
        auto item = path.back();
        if (item->kind() == MenuItemKind::Submenu || item->kind() == MenuItemKind::Separator)
            return Error("the menu item `" + item_id + "` cannot be chosen");
        // Cleared before the callback runs, so a popup opened by the callback is not wiped
        // afterwards. A choice from another menu leaves the popup open.
        if (popup)
            m_open_popup.reset();
        if (installed.activated) {
            // Holding the shared pointer keeps the window alive for the length of the callback.
            auto shown_in = installed.window.lock();
            installed.activated(item, shown_in.get());
        }
        return {};
    }
    return Error("no menu item `" + item_id + "` is shown");
}

// A panel shown without a source window is recorded as "-".
void TestPlatform::show_about_panel(Window* icon_source)
{
    note_thread("show_about_panel");
    m_about_panels.push_back(icon_source ? icon_source->label() : "-");
}

// Fills just the message slot of the three callback slots. The filled slot is how the answer
// methods tell the dialog's kind and whether it is still waiting.
void TestPlatform::show_message_dialog(const MessageDialog& dialog, std::function<void(MessageAnswer)> done)
{
    note_thread("show_message_dialog");
    std::lock_guard lock(m_dialogs_mutex);
    m_dialogs.push_back(ShownDialog { dialog, std::move(done), nullptr, nullptr });
    m_dialogs_changed.notify_all();
}

void TestPlatform::show_open_dialog(const OpenDialog& dialog, std::function<void(std::vector<std::string>)> done)
{
    note_thread("show_open_dialog");
    std::lock_guard lock(m_dialogs_mutex);
    m_dialogs.push_back(ShownDialog { dialog, nullptr, std::move(done), nullptr });
    m_dialogs_changed.notify_all();
}

void TestPlatform::show_save_dialog(const SaveDialog& dialog, std::function<void(std::optional<std::string>)> done)
{
    note_thread("show_save_dialog");
    std::lock_guard lock(m_dialogs_mutex);
    m_dialogs.push_back(ShownDialog { dialog, nullptr, nullptr, std::move(done) });
    m_dialogs_changed.notify_all();
}

// Copies the requests under the lock, without their callbacks. A request's position here is the
// index the answer methods take.
std::vector<TestPlatform::DialogRequest> TestPlatform::dialogs() const
{
    std::lock_guard lock(m_dialogs_mutex);
    std::vector<DialogRequest> requests;
    for (const auto& shown : m_dialogs)
        requests.push_back(shown.request);
    return requests;
}

// Counts the dialogs shown so far, answered ones included, since answering leaves the entry in the
// list. Returns at once if there are enough already, and false if the timeout passes first.
bool TestPlatform::wait_for_dialogs(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_dialogs_mutex);
    return m_dialogs_changed.wait_for(lock, timeout, [&] { return m_dialogs.size() >= count; });
}

// Shared path of the three answer methods: take empties the matching callback slot under the lock
// and returns a closure that delivers the answer, or an empty function if that slot holds nothing.
Result<void> TestPlatform::answer(std::size_t index, const std::function<std::function<void()>(ShownDialog&)>& take)
{
    std::function<void()> deliver;
    {
        std::lock_guard lock(m_dialogs_mutex);
        if (index >= m_dialogs.size())
            return Error("no dialog " + std::to_string(index) + " was shown");
        deliver = take(m_dialogs[index]);
    }
    // From here the lock is released, so a callback that shows another dialog can take the mutex
    // again.
    if (!deliver)
        return Error("dialog " + std::to_string(index) + " is of another kind or was answered already");
    // On the main thread the callback has finished when this returns; from another thread it is
    // only queued, and success means no more than that.
    if (is_main_thread())
        deliver();
    else
        post(std::move(deliver));
    return {};
}

Result<void> TestPlatform::answer_message(std::size_t index, MessageAnswer answer_given)
{
    return answer(index, [&](ShownDialog& shown) -> std::function<void()> {
        if (!shown.message_done)
            return nullptr;
        // The exchange empties the slot, so a second answer to the same dialog gets an error
        // instead of calling back twice.
        return [done = std::exchange(shown.message_done, nullptr), answer_given] { done(answer_given); };
    });
}

Result<void> TestPlatform::answer_open(std::size_t index, std::vector<std::string> paths)
{
    return answer(index, [&](ShownDialog& shown) -> std::function<void()> {
        if (!shown.open_done)
            return nullptr;
        // The paths are moved only once the slot is known to be filled; the closure then owns
        // them, as it may run after this call has returned.
        return [done = std::exchange(shown.open_done, nullptr), paths = std::move(paths)] { done(paths); };
    });
}

Result<void> TestPlatform::answer_save(std::size_t index, std::optional<std::string> path)
{
    return answer(index, [&](ShownDialog& shown) -> std::function<void()> {
        if (!shown.save_done)
            return nullptr;
        return [done = std::exchange(shown.save_done, nullptr), path = std::move(path)] { done(path); };
    });
}

}
