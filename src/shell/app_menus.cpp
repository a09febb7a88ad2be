// The menu part of AppHandle: installing menus through the backend, and what
// choosing an item does on the core's side, the same for every backend.

#include "shell/app_core.h"
#include "shell/app_handle.h"
#include "shell/error_report.h"
#include "shell/window.h"

namespace tessaly::shell {

namespace {

enum class MenuRole { Application, Other };

// Backends hold this for as long as the menu is shown, so it must not keep the
// application alive: it holds the core weakly.
MenuActivation dispatcher(const AppHandle& app, MenuRole role)
{
    std::weak_ptr<AppCore> weak = app.core().weak_from_this();
    return [weak, role](const std::shared_ptr<MenuItem>& item, Window* shown_in) {
        auto core = weak.lock();
        if (!core || !item)
            return;
        if (auto standard = item->standard_kind()) {
            core->standard_item_chosen(*standard, shown_in);
            return;
        }
        // The item is shown, so it exists: flipping its mark cannot fail.
        if (item->kind() == MenuItemKind::Check)
            (void)item->set_checked(!item->is_checked());
        item->activate();
        if (role == MenuRole::Application)
            core->menu_event(item->id());
    };
}

// Runs a menu request on the main thread; posted work holds the core weakly
// so that work which never runs, because the loop ended, leaks nothing.
Result<void> on_main_thread(const AppHandle& app, std::function<Result<void>(AppCore&)> request)
{
    auto& core = app.core();
    if (core.platform().is_main_thread())
        return request(core);
    core.platform().post([weak = core.weak_from_this(), request = std::move(request)] {
        if (auto alive = weak.lock())
            report_failure("a menu request", request(*alive));
    });
    return {};
}

Result<std::shared_ptr<Window>> find_window(AppCore& core, const std::string& label)
{
    auto window = core.get_window(label);
    if (!window)
        return Error("window `" + label + "` not found");
    if (window->is_destroyed())
        return Error("window `" + label + "` was destroyed");
    return window;
}

}

Result<void> AppHandle::set_app_menu(std::shared_ptr<Menu> menu) const
{
    return on_main_thread(
        *this, [menu = std::move(menu), activated = dispatcher(*this, MenuRole::Application)](AppCore& core) {
            return core.platform().set_app_menu(menu, activated);
        });
}

Result<void> AppHandle::set_window_menu(const std::string& window_label, std::shared_ptr<Menu> menu) const
{
    return on_main_thread(*this,
        [window_label, menu = std::move(menu), activated = dispatcher(*this, MenuRole::Other)](
            AppCore& core) -> Result<void> {
            TRY(auto window, find_window(core, window_label));
            return core.platform().set_window_menu(*window, menu, activated);
        });
}

Result<void> AppHandle::popup_menu(
    const std::string& window_label, std::shared_ptr<Menu> menu, std::optional<MenuPosition> position) const
{
    if (!menu)
        return Error("there is no menu to open");
    return on_main_thread(*this,
        [window_label, menu = std::move(menu), position, activated = dispatcher(*this, MenuRole::Other)](
            AppCore& core) -> Result<void> {
            TRY(auto window, find_window(core, window_label));
            return core.platform().popup_menu(*window, menu, position, activated);
        });
}

Result<void> AppHandle::set_help_menu(std::shared_ptr<MenuItem> submenu) const
{
    if (submenu && submenu->kind() != MenuItemKind::Submenu)
        return Error("only a submenu can be the Help menu");
    return on_main_thread(
        *this, [submenu = std::move(submenu)](AppCore& core) { return core.platform().set_help_menu(submenu); });
}

Result<void> AppHandle::set_windows_menu(std::shared_ptr<MenuItem> submenu) const
{
    if (submenu && submenu->kind() != MenuItemKind::Submenu)
        return Error("only a submenu can be the Window menu");
    return on_main_thread(
        *this, [submenu = std::move(submenu)](AppCore& core) { return core.platform().set_windows_menu(submenu); });
}

}
