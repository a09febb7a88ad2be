// What the standard menu items do, decided once for every window shell: the
// backends only report which item was chosen and offer the primitives.

#include "shell/app_core.h"
#include "shell/app_handle.h"
#include "shell/window.h"

#include <utility>

namespace tessaly::shell {

namespace {

std::optional<EditingCommand> editing_command_of(StandardItem kind)
{
    switch (kind) {
    case StandardItem::Undo:
        return EditingCommand::Undo;
    case StandardItem::Redo:
        return EditingCommand::Redo;
    case StandardItem::Cut:
        return EditingCommand::Cut;
    case StandardItem::Copy:
        return EditingCommand::Copy;
    case StandardItem::Paste:
        return EditingCommand::Paste;
    case StandardItem::SelectAll:
        return EditingCommand::SelectAll;
    default:
        return std::nullopt;
    }
}

}

void AppCore::standard_item_chosen(StandardItem kind, Window* shown_in)
{
    // The window the user works in: a shortcut pressed there reaches the
    // menu through the shortcuts the menu shares with it. Without one, the
    // window that shows the menu.
    std::shared_ptr<Window> target;
    for (const auto& window : windows()) {
        if (auto focused = window->is_focused(); focused && focused.value()) {
            target = window;
            break;
        }
    }
    if (!target && shown_in && !shown_in->is_destroyed())
        target = shown_in->shared_from_this();
    standard_action(kind, target.get());
}

void AppCore::standard_action(StandardItem kind, Window* target)
{
    // The window requests here are fire-and-forget, as a click on a title-bar
    // button: a window that is going away needs none of them.
    if (auto command = editing_command_of(kind)) {
        if (target)
            (void)target->run_editing_command(*command);
        return;
    }
    switch (kind) {
    case StandardItem::Quit:
        handle().exit();
        return;
    case StandardItem::About:
        m_platform->show_about_panel(target);
        return;
    case StandardItem::Hide:
        // Like hiding an application on macOS: every shown window goes, and
        // showing the application again brings back exactly those.
        for (const auto& window : windows()) {
            auto visible = window->is_visible();
            if (!visible || !visible.value())
                continue;
            if (window->hide())
                m_hidden_by_hide.push_back(window);
        }
        return;
    case StandardItem::Services:
    case StandardItem::HideOthers:
    case StandardItem::ShowAll:
        // They act on other applications, which only macOS lets one do.
        return;
    default:
        break;
    }
    if (!target)
        return;
    // A window's settings bind the standard actions too, not only its
    // title-bar buttons: a window that cannot be minimised is never asked to.
    auto allowed = [](const Result<bool>& setting) { return setting && setting.value(); };
    switch (kind) {
    case StandardItem::CloseWindow:
        (void)target->close();
        break;
    case StandardItem::Minimize:
        if (allowed(target->is_minimizable()))
            (void)target->minimize();
        break;
    case StandardItem::Maximize:
        if (allowed(target->is_maximizable())) {
            if (auto maximized = target->is_maximized())
                (void)target->set_maximized(!maximized.value());
        }
        break;
    case StandardItem::Fullscreen:
        if (allowed(target->is_resizable())) {
            if (auto fullscreen = target->is_fullscreen())
                (void)target->set_fullscreen(!fullscreen.value());
        }
        break;
    default:
        break;
    }
}

void AppCore::unhide()
{
    auto hidden = std::exchange(m_hidden_by_hide, {});
    for (const auto& weak : hidden) {
        if (auto window = weak.lock(); window && get_window(window->label()) == window)
            (void)window->show();
    }
}

}
