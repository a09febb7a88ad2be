#pragma once

// A toolkit-neutral menu model: menus hold items, items are shared objects
// that stay readable and changeable after they were added, and each backend
// draws the model and follows its changes.
//
// Thread safety: every function is safe from any thread. Observers are told of
// a change on the thread that made it; a backend that draws the menu moves the
// update to its own thread.

#include "shell/result.h"
#include "shell/window_settings.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::shell {

class Menu;
class MenuItem;
class Window;

// A keyboard shortcut, written as modifiers and one key joined by "+"
// ("CmdOrCtrl+Shift+Z"). Modifier names are read without regard to case:
// CmdOrCtrl, CommandOrControl, Cmd, Command (the command key: Command on
// macOS, Control elsewhere), Ctrl, Control, Alt, Option, Shift, Super, Meta.
struct Accelerator {
    bool command = false;
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    // An upper-case letter, a digit, "F1" to "F24", a named key ("Space",
    // "Enter", "Tab", "Backspace", "Delete", "Escape", "Up", "Down", "Left",
    // "Right", "Home", "End", "PageUp", "PageDown", "Insert", "Plus") or one
    // of the characters - = , . / ; ' [ ] \ `.
    std::string key;

    static Result<Accelerator> parse(std::string_view text);
    // The canonical text: "CmdOrCtrl+Ctrl+Alt+Shift+Super+<key>", with only
    // the modifiers that are set.
    std::string to_string() const;
    bool operator==(const Accelerator&) const = default;
};

// Items whose label, shortcut and action follow from their kind.
enum class StandardItem {
    About,
    Services,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    CloseWindow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Fullscreen,
    Minimize,
    Maximize,
};

// The kind's name as pages write it ("CloseWindow"), and back.
std::string_view standard_item_name(StandardItem);
std::optional<StandardItem> standard_item_from_name(std::string_view);
// Every kind, in the order of the enumeration.
const std::vector<StandardItem>& all_standard_items();
// The label; some name the application ("Quit Tessaly").
std::string standard_item_label(StandardItem, std::string_view app_name);
std::optional<Accelerator> standard_item_accelerator(StandardItem);

enum class MenuItemKind { Normal, Check, Separator, Submenu, Standard };

// Told after a menu or an item changed; called with no lock held.
class MenuObserver {
public:
    virtual ~MenuObserver() = default;
    virtual void menu_changed() = 0;
};

// What menus and items share: a stable identifier and the observers.
class MenuNode {
public:
    virtual ~MenuNode() = default;
    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;

    const std::string& id() const { return m_id; }

    // The observer is held weakly and forgotten once it is gone.
    void observe(std::weak_ptr<MenuObserver>);

protected:
    // An empty id is replaced by one that no other menu or item has.
    explicit MenuNode(std::string id);
    void notify();

    mutable std::mutex m_mutex;

private:
    const std::string m_id;
    std::mutex m_observers_mutex;
    std::vector<std::weak_ptr<MenuObserver>> m_observers;
};

// Options of normal and check items, for the factory functions.
struct ItemOptions {
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::optional<RgbaImage> icon;
};

class MenuItem final : public MenuNode, public std::enable_shared_from_this<MenuItem> {
public:
    // An item of the program's own, reported to it when chosen. An empty id
    // makes a fresh one.
    static std::shared_ptr<MenuItem> normal(std::string id, std::string text, ItemOptions = {});
    // Like a normal item, with a check mark that choosing it toggles.
    static std::shared_ptr<MenuItem> check(std::string id, std::string text, ItemOptions = {});
    static std::shared_ptr<MenuItem> separator(std::string id = {});
    static std::shared_ptr<MenuItem> submenu(
        std::string text, std::vector<std::shared_ptr<MenuItem>> items = {}, std::string id = {});
    // A standard item with its kind's label, or with `text` in its place.
    static std::shared_ptr<MenuItem> standard(
        StandardItem, std::string_view app_name, std::optional<std::string> text = {}, std::string id = {});

    MenuItemKind kind() const { return m_kind; }
    std::optional<StandardItem> standard_kind() const { return m_standard; }
    // The items of a submenu; nothing for the other kinds.
    std::shared_ptr<Menu> submenu() const { return m_submenu; }

    std::string text() const;
    bool is_enabled() const;
    bool is_checked() const;
    std::optional<Accelerator> accelerator() const;
    std::optional<RgbaImage> icon() const;

    // Each setter fails for a kind that lacks the property: separators have
    // none of them, only check items a check mark, only normal and check
    // items a settable shortcut, only normal items an icon.
    Result<void> set_text(std::string);
    Result<void> set_enabled(bool);
    Result<void> set_checked(bool);
    Result<void> set_accelerator(std::optional<Accelerator>);
    Result<void> set_icon(std::optional<RgbaImage>);

    // What choosing the item does beyond the application's menu-event
    // handler (a page's channel, say). One handler; a new one replaces it.
    void set_activation_handler(std::function<void(MenuItem&)>);
    // Runs the activation handler, if there is one.
    void activate();

    struct Key {
    private:
        friend class MenuItem;
        Key() = default;
    };
    MenuItem(Key, MenuItemKind, std::string id);

private:
    const MenuItemKind m_kind;
    std::optional<StandardItem> m_standard;
    std::shared_ptr<Menu> m_submenu;
    std::string m_text;
    bool m_enabled = true;
    bool m_checked = false;
    std::optional<Accelerator> m_accelerator;
    std::optional<RgbaImage> m_icon;
    std::function<void(MenuItem&)> m_activation_handler;
};

// A list of items: a menu bar, a pop-up menu, or the items of a submenu. An
// item may appear in several menus, and more than once in one.
class Menu final : public MenuNode, public std::enable_shared_from_this<Menu> {
public:
    static std::shared_ptr<Menu> create(std::vector<std::shared_ptr<MenuItem>> items = {}, std::string id = {});

    std::vector<std::shared_ptr<MenuItem>> items() const;
    std::size_t size() const;

    // Inserting fails, and changes nothing, when the position lies past the
    // end or when a submenu would end up inside itself.
    Result<void> append(std::vector<std::shared_ptr<MenuItem>>);
    Result<void> prepend(std::vector<std::shared_ptr<MenuItem>>);
    Result<void> insert(std::vector<std::shared_ptr<MenuItem>>, std::size_t position);
    // Removes the item's first appearance; fails when the menu does not hold it.
    Result<void> remove(const MenuItem&);
    // The removed item; nothing when the position lies past the end.
    std::shared_ptr<MenuItem> remove_at(std::size_t position);

    // The first item with the id, searching depth first through submenus.
    std::shared_ptr<MenuItem> find(std::string_view id) const;
    // The items from this menu's top level down to the first item with the
    // id (the submenus that lead to it, then the item); empty when absent.
    std::vector<std::shared_ptr<MenuItem>> path_to(std::string_view id) const;
    // Whether this menu is `menu` or holds it, at any depth.
    bool reaches(const Menu& menu) const;

    // Runs on the main thread each time a backend is about to show the
    // menu's items, so that an item that mirrors something outside the
    // program (a file the user may remove meanwhile) is read anew. One
    // handler; a new one replaces it.
    void set_opening_handler(std::function<void()>);
    // Called by backends: runs the opening handler, if there is one.
    void opening();

    struct Key {
    private:
        friend class Menu;
        Key() = default;
    };
    Menu(Key, std::string id);

private:
    std::vector<std::shared_ptr<MenuItem>> m_items;
    std::function<void()> m_opening_handler;
};

// The application menu every desktop program has: the application's menu
// (About, Services, Hide, Hide Others, Show All, Quit), "File" (Close Window),
// "Edit" (Undo, Redo, Cut, Copy, Paste, Select All), "View" (Toggle Full
// Screen) and "Window" (Minimize, Maximize).
std::shared_ptr<Menu> default_app_menu(std::string_view app_name);

// Where a pop-up menu opens: logical pixels from the top-left corner of the
// window's content.
struct MenuPosition {
    double x = 0;
    double y = 0;
    bool operator==(const MenuPosition&) const = default;
};

// Receives the user's choice of a menu item, standard items included, with
// the window that shows the menu; null for a menu that no window shows.
// Called on the main thread.
using MenuActivation = std::function<void(const std::shared_ptr<MenuItem>&, Window* shown_in)>;

}
