#pragma once

// Draws the menu model with GTK widgets and keeps the widgets in step with
// the model. Menu bars sit above a window's web view; their shortcuts become
// Control shortcuts through a GtkAccelGroup.

#include "shell/gtk/gobject_ptr.h"
#include "shell/menu.h"
#include "shell/platform.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly::shell::gtk {

class GtkWebWindow;
class MenuShellView;

// What drawn menus need from the platform; shared by every widget of one
// installed menu.
struct MenuHost {
    Platform& platform;
    MenuActivation activated;
    // The window that shows the menu, reported with every choice.
    std::weak_ptr<GtkWebWindow> shown_in;
    // Where shortcuts are registered; pop-up menus have none.
    GtkAccelGroup* accel_group = nullptr;
};

// Whether a standard item is drawn on this desktop: the macOS-only items
// (Services, Hide Others, Show All) stay in the model but are not drawn.
bool drawn_on_linux(const MenuItem&);

// A menu installed as a window's menu bar. Main thread only.
class MenuBar {
public:
    MenuBar(std::shared_ptr<Menu>, const std::shared_ptr<GtkWebWindow>&, MenuActivation, Platform&);
    ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    const std::shared_ptr<Menu>& menu() const { return m_menu; }
    std::shared_ptr<GtkWebWindow> window() const { return m_window.lock(); }
    // Makes the bar's shortcuts work in another window too.
    void share_shortcuts_with(const std::shared_ptr<GtkWebWindow>&);

private:
    std::shared_ptr<Menu> m_menu;
    std::weak_ptr<GtkWebWindow> m_window;
    GObjectPtr<GtkAccelGroup> m_accel_group;
    GObjectPtr<GtkWidget> m_bar;
    std::shared_ptr<MenuShellView> m_view;
    std::vector<std::weak_ptr<GtkWebWindow>> m_shortcut_windows;
};

// Opens a pop-up menu over the window's web view, at the position (relative
// to the web view) or at the pointer. The menu keeps itself alive until it
// closes. Main thread only.
Result<void> popup_menu(std::shared_ptr<Menu>, const std::shared_ptr<GtkWebWindow>&, std::optional<MenuPosition>,
    MenuActivation, Platform&);

}
