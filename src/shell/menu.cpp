/*
 * Models menus as a tree of shared nodes, in which a submenu item holds a further menu, and reads
 * and writes the text form of keyboard shortcuts. A setter first checks that the item's kind has
 * the property, then writes under the node's mutex, and tells the observers once the mutex is
 * released. A change is announced only to the observers of the node that changed, not to those of
 * the menus above it, so whoever shows a whole tree has to observe each node. Use flows the other
 * way: activating an item or opening a menu runs the handler stored in it.
 */
#include "shell/menu.h"

#include "text/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>

namespace tessaly::shell {

namespace {

// Named keys by their lower-case spelling, with the canonical name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> named_keys { {
    { "space", "Space" },
    { "enter", "Enter" },
    { "return", "Enter" },
    { "tab", "Tab" },
    { "backspace", "Backspace" },
    { "delete", "Delete" },
    { "del", "Delete" },
    { "escape", "Escape" },
    { "esc", "Escape" },
    { "up", "Up" },
    { "down", "Down" },
    { "left", "Left" },
    { "right", "Right" },
    { "home", "Home" },
    { "end", "End" },
    { "pageup", "PageUp" },
    { "pagedown", "PageDown" },
    { "insert", "Insert" },
    { "plus", "Plus" },
    { "minus", "-" },
    { "comma", "," },
    { "period", "." },
} };

// The + is left out because it separates the parts of an accelerator; that key is written "Plus".
constexpr std::string_view punctuation_keys = "-=,./;'[]\\`";

// Gives each key one spelling, so that accelerators can be compared: "a" becomes "A", "ESC"
// becomes "Escape", and both "minus" and "-" become "-". Nothing is returned for an unknown key.
std::optional<std::string> canonical_key(std::string_view key)
{
    if (key.size() == 1) {
        unsigned char c = static_cast<unsigned char>(key.front());
        if (std::isalpha(c))
            return std::string(1, static_cast<char>(std::toupper(c)));
        if (std::isdigit(c) || punctuation_keys.find(key.front()) != std::string_view::npos)
            return std::string(key);
        return std::nullopt;
    }
    auto name = text::ascii_lowercase(key);
    if (name.size() >= 2 && name.front() == 'f') {
        int number = 0;
        auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), number);
        // The whole rest of the name has to be a number from 1 to 24 without a leading zero: "f12"
        // becomes "F12", while "f5x", "f05" and "f25" fall through to the named keys and are not
        // found there.
        if (error == std::errc() && end == name.data() + name.size() && number >= 1 && number <= 24 && name[1] != '0')
            return "F" + std::to_string(number);
    }
    for (const auto& [spelling, canonical] : named_keys) {
        if (spelling == name)
            return std::string(canonical);
    }
    return std::nullopt;
}

struct StandardItemInfo {
    StandardItem kind;
    std::string_view name;
    // The label; a trailing space is followed by the application's name.
    std::string_view label;
    std::string_view accelerator;
};

constexpr std::array<StandardItemInfo, 16> standard_items { {
    { StandardItem::About, "About", "About ", "" },
    { StandardItem::Services, "Services", "Services", "" },
    { StandardItem::Hide, "Hide", "Hide ", "CmdOrCtrl+H" },
    { StandardItem::HideOthers, "HideOthers", "Hide Others", "CmdOrCtrl+Alt+H" },
    { StandardItem::ShowAll, "ShowAll", "Show All", "" },
    { StandardItem::Quit, "Quit", "Quit ", "CmdOrCtrl+Q" },
    { StandardItem::CloseWindow, "CloseWindow", "Close Window", "CmdOrCtrl+W" },
    { StandardItem::Undo, "Undo", "Undo", "CmdOrCtrl+Z" },
    { StandardItem::Redo, "Redo", "Redo", "CmdOrCtrl+Shift+Z" },
    { StandardItem::Cut, "Cut", "Cut", "CmdOrCtrl+X" },
    { StandardItem::Copy, "Copy", "Copy", "CmdOrCtrl+C" },
    { StandardItem::Paste, "Paste", "Paste", "CmdOrCtrl+V" },
    { StandardItem::SelectAll, "SelectAll", "Select All", "CmdOrCtrl+A" },
    { StandardItem::Fullscreen, "Fullscreen", "Toggle Full Screen", "CmdOrCtrl+Ctrl+F" },
    { StandardItem::Minimize, "Minimize", "Minimize", "CmdOrCtrl+M" },
    { StandardItem::Maximize, "Maximize", "Maximize", "" },
} };

// The enumerator's value is used as the index, so the table's rows must stand in the order of
// StandardItem. A row out of place would give an item the label and shortcut of another.
const StandardItemInfo& info(StandardItem kind)
{
    return standard_items[static_cast<std::size_t>(kind)];
}

std::string_view kind_article_name(MenuItemKind kind)
{
    switch (kind) {
    case MenuItemKind::Normal:
        return "a normal item";
    case MenuItemKind::Check:
        return "a check item";
    case MenuItemKind::Separator:
        return "a separator";
    case MenuItemKind::Submenu:
        return "a submenu";
    case MenuItemKind::Standard:
        return "a standard item";
    }
    return "an item";
}

// Makes a sentence from the kind's name by raising its first letter, as in "A separator has no
// text".
Error lacks(MenuItemKind kind, std::string_view property)
{
    std::string name(kind_article_name(kind));
    name.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(name.front())));
    return Error(name + " has no " + std::string(property));
}

// The counter is atomic, so nodes made on several threads at once still get different ids; the
// first is "tessaly:menu:1".
std::string fresh_id()
{
    static std::atomic<std::uint64_t> next = 1;
    return "tessaly:menu:" + std::to_string(next++);
}

}

// Splits the text at each +, takes all parts but the last as modifiers and the last as the key.
// Modifier names are matched without regard to case, and "shift+cmdorctrl+z" comes out as the
// command and shift flags with the key "Z". The first part that does not fit ends the parse with
// an error.
Result<Accelerator> Accelerator::parse(std::string_view text)
{
    if (text.empty())
        return Error("an accelerator cannot be empty");
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    auto quoted = "`" + std::string(text) + "`";
    Accelerator accelerator;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto part = parts[i];
        // A + written as the key itself ends up here, since "Ctrl++" splits into "Ctrl" and two
        // empty parts.
        if (part.empty())
            return Error("accelerator " + quoted + " has an empty part; write the + key as \"Plus\"");
        auto name = text::ascii_lowercase(part);
        // Points at the flag the part names, or stays null when it is no modifier. Command and
        // control are separate flags, so "CmdOrCtrl+Ctrl+F" does not count as a repeated modifier,
        // but "Cmd+Command+F" does.
        bool* flag = nullptr;
        if (name == "cmdorctrl" || name == "commandorcontrol" || name == "cmdorcontrol" || name == "commandorctrl"
            || name == "cmd" || name == "command")
            flag = &accelerator.command;
        else if (name == "ctrl" || name == "control")
            flag = &accelerator.control;
        else if (name == "alt" || name == "option")
            flag = &accelerator.alt;
        else if (name == "shift")
            flag = &accelerator.shift;
        else if (name == "super" || name == "meta")
            flag = &accelerator.super;

        bool last = i + 1 == parts.size();
        if (!last) {
            if (!flag)
                return Error("unknown modifier `" + std::string(part) + "` in accelerator " + quoted);
            if (*flag)
                return Error("modifier `" + std::string(part) + "` appears twice in accelerator " + quoted);
            *flag = true;
            continue;
        }
        // The last part must be a key, so "Ctrl+Shift" is refused.
        if (flag)
            return Error("accelerator " + quoted + " has no key");
        auto key = canonical_key(part);
        if (!key)
            return Error("unknown key `" + std::string(part) + "` in accelerator " + quoted);
        accelerator.key = std::move(*key);
    }
    return accelerator;
}

// Writes the modifiers in a fixed order, whatever order they were parsed in: "shift+ctrl+a" gives
// "Ctrl+Shift+A". The result of a parsed accelerator can be parsed again, which is why the + key
// is kept as "Plus".
std::string Accelerator::to_string() const
{
    std::string text;
    if (command)
        text += "CmdOrCtrl+";
    if (control)
        text += "Ctrl+";
    if (alt)
        text += "Alt+";
    if (shift)
        text += "Shift+";
    if (super)
        text += "Super+";
    return text + key;
}

std::string_view standard_item_name(StandardItem kind)
{
    return info(kind).name;
}

// The match is exact: "Quit" is found, "quit" is not.
std::optional<StandardItem> standard_item_from_name(std::string_view name)
{
    for (const auto& item : standard_items) {
        if (item.name == name)
            return item.kind;
    }
    return std::nullopt;
}

const std::vector<StandardItem>& all_standard_items()
{
    static const std::vector<StandardItem> kinds = [] {
        std::vector<StandardItem> all;
        for (const auto& item : standard_items)
            all.push_back(item.kind);
        return all;
    }();
    return kinds;
}

// For an application named Notes, "Hide " becomes "Hide Notes", while "Hide Others" stays as it
// is.
std::string standard_item_label(StandardItem kind, std::string_view app_name)
{
    std::string label(info(kind).label);
    if (label.ends_with(' '))
        label += app_name;
    return label;
}

std::optional<Accelerator> standard_item_accelerator(StandardItem kind)
{
    // Has to come before the parse, which answers empty text with an error that value() could not
    // unwrap.
    if (info(kind).accelerator.empty())
        return std::nullopt;
    // The table holds only valid shortcuts.
    return Accelerator::parse(info(kind).accelerator).value();
}

MenuNode::MenuNode(std::string id)
    : m_id(id.empty() ? fresh_id() : std::move(id))
{
}

// Does not look for duplicates, so an observer registered twice is called twice for each change.
// Holding it weakly means that registering does not keep it alive; entries of ended observers are
// dropped at the next notify.
void MenuNode::observe(std::weak_ptr<MenuObserver> observer)
{
    std::lock_guard lock(m_observers_mutex);
    m_observers.push_back(std::move(observer));
}

// Under the lock it only collects strong references and drops ended observers. The calls come
// after the lock is released, so that an observer can register another one or cause a further
// change without blocking on this mutex, and the references keep each observer alive until its
// call is over.
void MenuNode::notify()
{
    std::vector<std::shared_ptr<MenuObserver>> alive;
    {
        std::lock_guard lock(m_observers_mutex);
        std::erase_if(m_observers, [&](const std::weak_ptr<MenuObserver>& weak) {
            auto observer = weak.lock();
            if (!observer)
                return true;
            alive.push_back(std::move(observer));
            return false;
        });
    }
    for (const auto& observer : alive)
        observer->menu_changed();
}

MenuItem::MenuItem(Key, MenuItemKind kind, std::string id)
    : MenuNode(std::move(id))
    , m_kind(kind)
{
}

// The checked option is not taken over, since a normal item has no check mark.
std::shared_ptr<MenuItem> MenuItem::normal(std::string id, std::string text, ItemOptions options)
{
    auto item = std::make_shared<MenuItem>(Key {}, MenuItemKind::Normal, std::move(id));
    item->m_text = std::move(text);
    item->m_enabled = options.enabled;
    item->m_accelerator = std::move(options.accelerator);
    item->m_icon = std::move(options.icon);
    return item;
}

// An icon in the options is dropped here, in line with set_icon, which accepts normal items only.
std::shared_ptr<MenuItem> MenuItem::check(std::string id, std::string text, ItemOptions options)
{
    auto item = std::make_shared<MenuItem>(Key {}, MenuItemKind::Check, std::move(id));
    item->m_text = std::move(text);
    item->m_enabled = options.enabled;
    item->m_checked = options.checked;
    item->m_accelerator = std::move(options.accelerator);
    return item;
}

std::shared_ptr<MenuItem> MenuItem::separator(std::string id)
{
    return std::make_shared<MenuItem>(Key {}, MenuItemKind::Separator, std::move(id));
}

std::shared_ptr<MenuItem> MenuItem::submenu(
    std::string text, std::vector<std::shared_ptr<MenuItem>> items, std::string id)
{
    auto item = std::make_shared<MenuItem>(Key {}, MenuItemKind::Submenu, std::move(id));
    item->m_text = std::move(text);
    // A new menu cannot be inside any of the items yet, so this cannot fail.
    item->m_submenu = Menu::create(std::move(items));
    return item;
}

std::shared_ptr<MenuItem> MenuItem::standard(
    StandardItem kind, std::string_view app_name, std::optional<std::string> text, std::string id)
{
    auto item = std::make_shared<MenuItem>(Key {}, MenuItemKind::Standard, std::move(id));
    item->m_standard = kind;
    // A given text replaces the whole label, and the application's name is not added to it.
    item->m_text = text ? std::move(*text) : standard_item_label(kind, app_name);
    item->m_accelerator = standard_item_accelerator(kind);
    return item;
}

// The getters return copies made under the lock, so the caller's value stays intact when another
// thread changes the item.
std::string MenuItem::text() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

bool MenuItem::is_enabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

bool MenuItem::is_checked() const
{
    std::lock_guard lock(m_mutex);
    return m_checked;
}

std::optional<Accelerator> MenuItem::accelerator() const
{
    std::lock_guard lock(m_mutex);
    return m_accelerator;
}

std::optional<RgbaImage> MenuItem::icon() const
{
    std::lock_guard lock(m_mutex);
    return m_icon;
}

Result<void> MenuItem::set_text(std::string text)
{
    if (m_kind == MenuItemKind::Separator)
        return lacks(m_kind, "text");
    {
        std::lock_guard lock(m_mutex);
        // Setting the same text again succeeds without a notification, so an observer that writes
        // back what it has read does not start an endless round.
        if (m_text == text)
            return {};
        m_text = std::move(text);
    }
    // Must stay outside the block above: an observer is likely to read the item back, and the
    // getters take the same mutex.
    notify();
    return {};
}

Result<void> MenuItem::set_enabled(bool enabled)
{
    if (m_kind == MenuItemKind::Separator)
        return lacks(m_kind, "enabled state");
    {
        std::lock_guard lock(m_mutex);
        if (m_enabled == enabled)
            return {};
        m_enabled = enabled;
    }
    notify();
    return {};
}

Result<void> MenuItem::set_checked(bool checked)
{
    if (m_kind != MenuItemKind::Check)
        return lacks(m_kind, "check mark");
    {
        std::lock_guard lock(m_mutex);
        if (m_checked == checked)
            return {};
        m_checked = checked;
    }
    notify();
    return {};
}

// Standard items keep the shortcut from the table, and submenus and separators have none to set.
// An empty optional removes the shortcut.
Result<void> MenuItem::set_accelerator(std::optional<Accelerator> accelerator)
{
    if (m_kind != MenuItemKind::Normal && m_kind != MenuItemKind::Check)
        return lacks(m_kind, "settable accelerator");
    {
        std::lock_guard lock(m_mutex);
        if (m_accelerator == accelerator)
            return {};
        m_accelerator = std::move(accelerator);
    }
    notify();
    return {};
}

// An empty optional removes the icon. Unlike the other setters this one does not compare with the
// old value, so each accepted call notifies.
Result<void> MenuItem::set_icon(std::optional<RgbaImage> icon)
{
    if (m_kind != MenuItemKind::Normal)
        return lacks(m_kind, "icon");
    if (icon) {
        // Four bytes for each pixel: a 16x16 icon needs 16 * 16 * 4 = 1024. The cast comes first
        // so that the product is computed as a std::size_t.
        auto needed = static_cast<std::size_t>(icon->width) * icon->height * 4;
        if (icon->pixels.size() != needed)
            return Error("an icon of " + std::to_string(icon->width) + "x" + std::to_string(icon->height) + " needs "
                + std::to_string(needed) + " bytes of RGBA, not " + std::to_string(icon->pixels.size()));
    }
    {
        std::lock_guard lock(m_mutex);
        m_icon = std::move(icon);
    }
    notify();
    return {};
}

void MenuItem::set_activation_handler(std::function<void(MenuItem&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_activation_handler = std::move(handler);
}

// Runs a copy of the handler without the lock, so the handler can change the item or even replace
// itself while it runs. The check mark is not touched here; a check item changes only through
// set_checked.
void MenuItem::activate()
{
    std::function<void(MenuItem&)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_activation_handler;
    }
    if (handler)
        handler(*this);
}

Menu::Menu(Key, std::string id)
    : MenuNode(std::move(id))
{
}

// Null items are silently dropped here, whereas insert refuses them. No lock is needed, as nobody
// else has the menu yet.
std::shared_ptr<Menu> Menu::create(std::vector<std::shared_ptr<MenuItem>> items, std::string id)
{
    auto menu = std::make_shared<Menu>(Key {}, std::move(id));
    std::erase(items, nullptr);
    menu->m_items = std::move(items);
    return menu;
}

void Menu::set_opening_handler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_opening_handler = std::move(handler);
}

void Menu::opening()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_opening_handler;
    }
    // Without the lock: the handler may well change this menu's items.
    if (handler)
        handler();
}

// The list is a snapshot, but the items in it are shared: later insertions do not show in it,
// changes to an item do.
std::vector<std::shared_ptr<MenuItem>> Menu::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

std::size_t Menu::size() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

Result<void> Menu::append(std::vector<std::shared_ptr<MenuItem>> items)
{
    return insert(std::move(items), size());
}

Result<void> Menu::prepend(std::vector<std::shared_ptr<MenuItem>> items)
{
    return insert(std::move(items), 0);
}

// All items are checked before the list is touched, so a refused call leaves the menu as it was. A
// menu that came to lie inside itself would send the recursive searches below round without end,
// and reaches rules that out.
Result<void> Menu::insert(std::vector<std::shared_ptr<MenuItem>> items, std::size_t position)
{
    for (const auto& item : items) {
        if (!item)
            return Error("a menu cannot hold an empty item");
        if (auto submenu = item->submenu(); submenu && submenu->reaches(*this))
            return Error("the submenu `" + item->text() + "` cannot be put inside itself");
    }
    {
        std::lock_guard lock(m_mutex);
        // The position may equal the size, which is how append adds at the end: a menu of 3 items
        // takes 0 to 3 and refuses 4.
        if (position > m_items.size())
            return Error("position " + std::to_string(position) + " is past the end of a menu of "
                + std::to_string(m_items.size()) + " items");
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
    }
    notify();
    return {};
}

// Finds the item by identity, not by id, and only among this menu's direct items. If the menu
// holds it twice, the first one goes and the other stays.
Result<void> Menu::remove(const MenuItem& item)
{
    {
        std::lock_guard lock(m_mutex);
        auto found
            = std::find_if(m_items.begin(), m_items.end(), [&](const auto& held) { return held.get() == &item; });
        if (found == m_items.end())
            return Error("the menu does not hold the item `" + item.id() + "`");
        m_items.erase(found);
    }
    notify();
    return {};
}

std::shared_ptr<MenuItem> Menu::remove_at(std::size_t position)
{
    std::shared_ptr<MenuItem> removed;
    {
        std::lock_guard lock(m_mutex);
        // Here the size itself is already out of range, unlike in insert, because an item has to
        // stand at the position. Nothing is announced in that case.
        if (position >= m_items.size())
            return nullptr;
        removed = m_items[position];
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(position));
    }
    notify();
    return removed;
}

std::shared_ptr<MenuItem> Menu::find(std::string_view id) const
{
    auto path = path_to(id);
    return path.empty() ? nullptr : path.back();
}

// Searches depth first and in order, so of several items with the same id the first one met wins.
// The path runs from a direct item of this menu down to the match, and is empty when there is
// none.
std::vector<std::shared_ptr<MenuItem>> Menu::path_to(std::string_view id) const
{
    // Copies are searched so that no lock is held while descending.
    for (const auto& item : items()) {
        if (item->id() == id)
            return { item };
        if (auto submenu = item->submenu()) {
            auto below = submenu->path_to(id);
            if (!below.empty()) {
                // Each level puts its own item in front on the way back: with Notes inside Recent
                // inside File, the path grows from Notes to Recent, Notes and then to File,
                // Recent, Notes.
                below.insert(below.begin(), item);
                return below;
            }
        }
    }
    return {};
}

// A menu reaches itself, which is what catches an attempt to put a submenu directly into its own
// menu.
bool Menu::reaches(const Menu& menu) const
{
    if (this == &menu)
        return true;
    for (const auto& item : items()) {
        if (auto submenu = item->submenu(); submenu && submenu->reaches(menu))
            return true;
    }
    return false;
}

// Builds new items on every call, so changing one returned menu does not affect another. The name
// is only viewed while the labels are made from it, and need not outlive the call.
std::shared_ptr<Menu> default_app_menu(std::string_view app_name)
{
    auto standard = [app_name](StandardItem kind) { return MenuItem::standard(kind, app_name); };
    auto separator = [] { return MenuItem::separator(); };
    return Menu::create({
        MenuItem::submenu(std::string(app_name),
            { standard(StandardItem::About), separator(), standard(StandardItem::Services), separator(),
                standard(StandardItem::Hide), standard(StandardItem::HideOthers), standard(StandardItem::ShowAll),
                separator(), standard(StandardItem::Quit) }),
        MenuItem::submenu("File", { standard(StandardItem::CloseWindow) }),
        MenuItem::submenu("Edit",
            { standard(StandardItem::Undo), standard(StandardItem::Redo), separator(), standard(StandardItem::Cut),
                standard(StandardItem::Copy), standard(StandardItem::Paste), standard(StandardItem::SelectAll) }),
        MenuItem::submenu("View", { standard(StandardItem::Fullscreen) }),
        MenuItem::submenu("Window", { standard(StandardItem::Minimize), standard(StandardItem::Maximize) }),
    });
}

}
