#include "shell/gtk/gtk_menu.h"

#include "shell/gtk/gtk_window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace tessaly::shell::gtk {

// Named rather than anonymous: the item views below, which the header
// names, hold these types, and a combined build would take an anonymous
// namespace here for one of another file.
namespace gtk_menu_detail {

struct KeyBinding {
    guint key = 0;
    GdkModifierType modifiers = static_cast<GdkModifierType>(0);
    bool operator==(const KeyBinding&) const = default;
};

constexpr std::array<std::pair<std::string_view, guint>, 16> named_keys { {
    { "Space", GDK_KEY_space },
    { "Enter", GDK_KEY_Return },
    { "Tab", GDK_KEY_Tab },
    { "Backspace", GDK_KEY_BackSpace },
    { "Delete", GDK_KEY_Delete },
    { "Escape", GDK_KEY_Escape },
    { "Up", GDK_KEY_Up },
    { "Down", GDK_KEY_Down },
    { "Left", GDK_KEY_Left },
    { "Right", GDK_KEY_Right },
    { "Home", GDK_KEY_Home },
    { "End", GDK_KEY_End },
    { "PageUp", GDK_KEY_Page_Up },
    { "PageDown", GDK_KEY_Page_Down },
    { "Insert", GDK_KEY_Insert },
    { "Plus", GDK_KEY_plus },
} };

std::optional<KeyBinding> to_key_binding(const Accelerator& accelerator)
{
    const auto& key = accelerator.key;
    guint keyval = 0;
    if (key.size() == 1) {
        auto c = static_cast<unsigned char>(key.front());
        keyval = gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(c))));
    } else if (key.size() >= 2 && key.front() == 'F' && std::isdigit(static_cast<unsigned char>(key[1]))) {
        keyval = GDK_KEY_F1 + static_cast<guint>(std::stoi(key.substr(1)) - 1);
    } else {
        auto found
            = std::find_if(named_keys.begin(), named_keys.end(), [&](const auto& named) { return named.first == key; });
        if (found != named_keys.end())
            keyval = found->second;
    }
    // The command key of macOS is Control here, as GTK's <Primary> is.
    unsigned modifiers = 0;
    if (accelerator.command || accelerator.control)
        modifiers |= GDK_CONTROL_MASK;
    if (accelerator.alt)
        modifiers |= GDK_MOD1_MASK;
    if (accelerator.shift)
        modifiers |= GDK_SHIFT_MASK;
    if (accelerator.super)
        modifiers |= GDK_SUPER_MASK;
    KeyBinding binding { keyval, static_cast<GdkModifierType>(modifiers) };
    if (keyval == 0 || !gtk_accelerator_valid(binding.key, binding.modifiers))
        return std::nullopt;
    return binding;
}

GObjectPtr<GdkPixbuf> menu_icon(const RgbaImage& image)
{
    if (image.width == 0 || image.height == 0)
        return nullptr;
    auto bytes = GBytesPtr(g_bytes_new(image.pixels.data(), image.pixels.size()));
    auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(image.width), static_cast<int>(image.height), static_cast<int>(image.width * 4)));
    int size = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
    if (static_cast<int>(image.width) <= size && static_cast<int>(image.height) <= size)
        return pixbuf;
    // Larger images shrink to the menu's icon size, keeping their shape.
    double scale = static_cast<double>(size) / std::max(image.width, image.height);
    int width = std::max(1, static_cast<int>(image.width * scale));
    int height = std::max(1, static_cast<int>(image.height * scale));
    return adopt(gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
}

// Our own reference to a new widget, so that it outlives its removal from a
// container while it is moved.
GObjectPtr<GtkWidget> own(GtkWidget* widget)
{
    return adopt(GTK_WIDGET(g_object_ref_sink(widget)));
}

}

using namespace gtk_menu_detail;

bool drawn_on_linux(const MenuItem& item)
{
    auto kind = item.standard_kind();
    return !kind
        || (*kind != StandardItem::Services && *kind != StandardItem::HideOthers && *kind != StandardItem::ShowAll);
}

// One item's widget, following the item's changes.
class ItemView final : public MenuObserver, public std::enable_shared_from_this<ItemView> {
public:
    ItemView(std::shared_ptr<MenuItem> item, std::shared_ptr<const MenuHost> host)
        : m_item(std::move(item))
        , m_host(std::move(host))
    {
    }
    ~ItemView() override;

    void build();
    GtkWidget* widget() const { return m_widget.get(); }
    const std::shared_ptr<MenuItem>& item() const { return m_item; }
    bool is_separator() const { return m_item->kind() == MenuItemKind::Separator; }

    void menu_changed() override;

private:
    void refresh();
    void bind(std::optional<KeyBinding>);
    static void on_activate(GtkMenuItem*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self) { static_cast<ItemView*>(self)->m_destroyed = true; }

    std::shared_ptr<MenuItem> m_item;
    std::shared_ptr<const MenuHost> m_host;
    GObjectPtr<GtkWidget> m_widget;
    // Children of m_widget.
    GtkWidget* m_label = nullptr;
    GtkWidget* m_image = nullptr;
    gulong m_activate_handler = 0;
    std::shared_ptr<MenuShellView> m_submenu;
    std::optional<KeyBinding> m_bound;
    // GTK destroys the widget with its window; the model may still change.
    bool m_destroyed = false;
};

// A menu's items in a menu bar or a menu, following the menu's changes.
class MenuShellView final : public MenuObserver, public std::enable_shared_from_this<MenuShellView> {
public:
    MenuShellView(std::shared_ptr<Menu> menu, GtkMenuShell* shell, std::shared_ptr<const MenuHost> host)
        : m_menu(std::move(menu))
        , m_shell(retain(shell))
        , m_host(std::move(host))
    {
    }

    ~MenuShellView() override { g_signal_handlers_disconnect_by_data(m_shell.get(), this); }

    void build()
    {
        g_signal_connect(m_shell.get(), "destroy", G_CALLBACK(on_destroy), this);
        // A menu bar is always shown; a menu tells its model when it opens.
        if (GTK_IS_MENU(m_shell.get()))
            g_signal_connect(m_shell.get(), "show", G_CALLBACK(on_show), this);
        m_menu->observe(weak_from_this());
        rebuild();
    }

    // Whether GTK destroyed the shell, with the window that held it.
    bool destroyed() const { return m_destroyed; }

    void menu_changed() override
    {
        if (m_host->platform.is_main_thread()) {
            rebuild();
            return;
        }
        m_host->platform.post([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->rebuild();
        });
    }

private:
    // Puts the items' widgets in the model's order, keeping the widgets of
    // items that stay, and shows one separator between groups of items but
    // none at either end or next to another.
    void rebuild()
    {
        if (m_destroyed)
            return;
        auto old = std::move(m_children);
        m_children.clear();
        for (const auto& view : old)
            gtk_container_remove(GTK_CONTAINER(m_shell.get()), view->widget());
        for (const auto& item : m_menu->items()) {
            if (!drawn_on_linux(*item))
                continue;
            auto reused
                = std::find_if(old.begin(), old.end(), [&](const auto& view) { return view && view->item() == item; });
            std::shared_ptr<ItemView> view;
            if (reused != old.end()) {
                view = std::move(*reused);
            } else {
                view = std::make_shared<ItemView>(item, m_host);
                view->build();
            }
            gtk_menu_shell_append(m_shell.get(), view->widget());
            m_children.push_back(std::move(view));
        }

        GtkWidget* pending_separator = nullptr;
        bool after_item = false;
        for (const auto& view : m_children) {
            if (view->is_separator()) {
                gtk_widget_hide(view->widget());
                if (after_item && !pending_separator)
                    pending_separator = view->widget();
                continue;
            }
            if (pending_separator)
                gtk_widget_show(pending_separator);
            pending_separator = nullptr;
            gtk_widget_show(view->widget());
            after_item = true;
        }
    }

    static void on_destroy(GtkWidget*, gpointer self) { static_cast<MenuShellView*>(self)->m_destroyed = true; }
    static void on_show(GtkWidget*, gpointer self)
    {
        // What the handler changes may drop this view; keep it for the call.
        auto view = static_cast<MenuShellView*>(self)->shared_from_this();
        view->m_menu->opening();
    }

    std::shared_ptr<Menu> m_menu;
    GObjectPtr<GtkMenuShell> m_shell;
    std::shared_ptr<const MenuHost> m_host;
    std::vector<std::shared_ptr<ItemView>> m_children;
    bool m_destroyed = false;
};

void ItemView::build()
{
    switch (m_item->kind()) {
    case MenuItemKind::Separator:
        m_widget = own(gtk_separator_menu_item_new());
        break;
    case MenuItemKind::Check:
        m_widget = own(gtk_check_menu_item_new());
        break;
    default:
        m_widget = own(gtk_menu_item_new());
        break;
    }
    // Visibility is ours to decide: a window's show-all must not reveal
    // separators or icons that are hidden on purpose.
    gtk_widget_set_no_show_all(m_widget.get(), TRUE);
    g_signal_connect(m_widget.get(), "destroy", G_CALLBACK(on_destroy), this);

    if (m_item->kind() != MenuItemKind::Separator) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        m_image = gtk_image_new();
        gtk_widget_set_no_show_all(m_image, TRUE);
        // The label is plain text: no mnemonic underscores.
        m_label = gtk_accel_label_new("");
        gtk_label_set_xalign(GTK_LABEL(m_label), 0.0F);
        gtk_box_pack_start(GTK_BOX(box), m_image, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), m_label, TRUE, TRUE, 0);
        gtk_widget_show(m_label);
        gtk_widget_show(box);
        gtk_container_add(GTK_CONTAINER(m_widget.get()), box);
    }

    if (auto submenu = m_item->submenu()) {
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(m_widget.get()), menu);
        m_submenu = std::make_shared<MenuShellView>(submenu, GTK_MENU_SHELL(menu), m_host);
        m_submenu->build();
    } else if (m_item->kind() != MenuItemKind::Separator) {
        m_activate_handler = g_signal_connect(m_widget.get(), "activate", G_CALLBACK(on_activate), this);
    }

    m_item->observe(weak_from_this());
    refresh();
}

ItemView::~ItemView()
{
    if (!m_widget)
        return;
    g_signal_handlers_disconnect_by_data(m_widget.get(), this);
    m_submenu.reset();
    // Destroying the widget also takes its shortcuts out of the group.
    if (!m_destroyed)
        gtk_widget_destroy(m_widget.get());
}

void ItemView::menu_changed()
{
    if (m_host->platform.is_main_thread()) {
        refresh();
        return;
    }
    m_host->platform.post([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->refresh();
    });
}

void ItemView::refresh()
{
    if (m_destroyed || m_item->kind() == MenuItemKind::Separator)
        return;
    gtk_label_set_text(GTK_LABEL(m_label), m_item->text().c_str());
    gtk_widget_set_sensitive(m_widget.get(), m_item->is_enabled());

    if (m_item->kind() == MenuItemKind::Check) {
        auto* check = GTK_CHECK_MENU_ITEM(m_widget.get());
        bool checked = m_item->is_checked();
        if ((gtk_check_menu_item_get_active(check) != FALSE) != checked) {
            // Setting the state activates the item in GTK 3; that is not a choice.
            g_signal_handler_block(m_widget.get(), m_activate_handler);
            gtk_check_menu_item_set_active(check, checked);
            g_signal_handler_unblock(m_widget.get(), m_activate_handler);
        }
    }

    auto icon = m_item->icon();
    auto pixbuf = icon ? menu_icon(*icon) : nullptr;
    if (pixbuf) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(m_image), pixbuf.get());
        gtk_widget_show(m_image);
    } else {
        gtk_image_clear(GTK_IMAGE(m_image));
        gtk_widget_hide(m_image);
    }

    auto accelerator = m_item->accelerator();
    auto binding = accelerator ? to_key_binding(*accelerator) : std::nullopt;
    // Control-Command-F has no form of its own here: with Command read as
    // Control it becomes Ctrl+F, the find key that pages answer to. F11 is
    // the full-screen key of Linux desktops, so it stands in for it.
    if (m_item->standard_kind() == StandardItem::Fullscreen)
        binding = KeyBinding { GDK_KEY_F11, static_cast<GdkModifierType>(0) };
    bind(binding);
}

void ItemView::bind(std::optional<KeyBinding> binding)
{
    auto* group = m_host->accel_group;
    if (binding == m_bound)
        return;
    if (group && m_bound)
        gtk_widget_remove_accelerator(m_widget.get(), group, m_bound->key, m_bound->modifiers);
    m_bound = binding;
    if (m_label) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(m_label), binding ? binding->key : 0,
            binding ? binding->modifiers : static_cast<GdkModifierType>(0));
    }
    if (group && binding)
        gtk_widget_add_accelerator(
            m_widget.get(), "activate", group, binding->key, binding->modifiers, GTK_ACCEL_VISIBLE);
}

void ItemView::on_activate(GtkMenuItem*, gpointer data)
{
    // What runs below may change the menu and drop this view; it stays alive
    // until the signal is handled.
    auto self = static_cast<ItemView*>(data)->shared_from_this();
    if (self->m_host->activated) {
        auto shown_in = self->m_host->shown_in.lock();
        self->m_host->activated(self->m_item, shown_in.get());
    }
}

MenuBar::MenuBar(std::shared_ptr<Menu> menu, const std::shared_ptr<GtkWebWindow>& window, MenuActivation activated,
    Platform& platform)
    : m_menu(std::move(menu))
    , m_window(window)
    , m_accel_group(adopt(gtk_accel_group_new()))
    , m_bar(own(gtk_menu_bar_new()))
{
    auto host
        = std::make_shared<const MenuHost>(MenuHost { platform, std::move(activated), window, m_accel_group.get() });
    m_view = std::make_shared<MenuShellView>(m_menu, GTK_MENU_SHELL(m_bar.get()), host);
    m_view->build();
    share_shortcuts_with(window);
    window->set_menu_bar(m_bar.get());
}

MenuBar::~MenuBar()
{
    if (auto window = m_window.lock())
        window->set_menu_bar(nullptr);
    for (const auto& weak : m_shortcut_windows) {
        auto window = weak.lock();
        if (!window)
            continue;
        GSList* groups = gtk_accel_groups_from_object(G_OBJECT(window->gtk_window()));
        if (g_slist_find(groups, m_accel_group.get()))
            gtk_window_remove_accel_group(window->gtk_window(), m_accel_group.get());
    }
    bool destroyed = m_view->destroyed();
    m_view.reset();
    if (!destroyed)
        gtk_widget_destroy(m_bar.get());
}

void MenuBar::share_shortcuts_with(const std::shared_ptr<GtkWebWindow>& window)
{
    std::erase_if(m_shortcut_windows, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : m_shortcut_windows) {
        if (weak.lock() == window)
            return;
    }
    gtk_window_add_accel_group(window->gtk_window(), m_accel_group.get());
    m_shortcut_windows.push_back(window);
}

namespace {

// A pop-up menu that holds itself until it closes.
class PopupMenu final : public std::enable_shared_from_this<PopupMenu> {
public:
    PopupMenu(std::shared_ptr<Menu> menu, std::shared_ptr<const MenuHost> host)
        : m_platform(host->platform)
        , m_menu(own(gtk_menu_new()))
        , m_view(std::make_shared<MenuShellView>(std::move(menu), GTK_MENU_SHELL(m_menu.get()), host))
    {
    }

    ~PopupMenu()
    {
        g_signal_handlers_disconnect_by_data(m_menu.get(), this);
        m_view.reset();
        gtk_widget_destroy(m_menu.get());
    }

    Result<void> open(GtkWebWindow& window, std::optional<MenuPosition> position)
    {
        m_view->build();
        auto* anchor = GTK_WIDGET(window.web_view());
        GtkWidget* toplevel = gtk_widget_get_toplevel(anchor);
        GdkWindow* surface = gtk_widget_get_window(toplevel);
        if (!surface)
            return Error("window `" + window.label() + "` is not shown");
        gtk_menu_attach_to_widget(GTK_MENU(m_menu.get()), anchor, nullptr);
        g_signal_connect(m_menu.get(), "deactivate", G_CALLBACK(on_deactivate), this);

        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(toplevel));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        GdkRectangle point { 0, 0, 1, 1 };
        if (position) {
            gtk_widget_translate_coordinates(
                anchor, toplevel, static_cast<int>(position->x), static_cast<int>(position->y), &point.x, &point.y);
        } else if (pointer) {
            gdk_window_get_device_position(surface, pointer, &point.x, &point.y, nullptr);
        }

        // A page asks from its own event handler, after GTK's event has gone;
        // GTK 3 needs an event to tie the menu's grab to a device.
        std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> trigger(gdk_event_new(GDK_BUTTON_PRESS), gdk_event_free);
        trigger->button.window = GDK_WINDOW(g_object_ref(surface));
        trigger->button.send_event = TRUE;
        trigger->button.time = gtk_get_current_event_time();
        trigger->button.button = GDK_BUTTON_SECONDARY;
        trigger->button.x = point.x;
        trigger->button.y = point.y;
        if (pointer)
            gdk_event_set_device(trigger.get(), pointer);

        m_self = shared_from_this();
        gtk_menu_popup_at_rect(
            GTK_MENU(m_menu.get()), surface, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger.get());
        if (!gtk_widget_get_visible(m_menu.get())) {
            m_self.reset();
            return Error("the menu could not be opened");
        }
        return {};
    }

private:
    static void on_deactivate(GtkMenuShell*, gpointer data)
    {
        auto& popup = *static_cast<PopupMenu*>(data);
        // GTK closes the menu before it activates the chosen item, so the
        // menu is let go only once that has run.
        popup.m_platform.post([self = std::move(popup.m_self)] {});
    }

    Platform& m_platform;
    GObjectPtr<GtkWidget> m_menu;
    std::shared_ptr<MenuShellView> m_view;
    std::shared_ptr<PopupMenu> m_self;
};

}

Result<void> popup_menu(std::shared_ptr<Menu> menu, const std::shared_ptr<GtkWebWindow>& window,
    std::optional<MenuPosition> position, MenuActivation activated, Platform& platform)
{
    auto host = std::make_shared<const MenuHost>(MenuHost { platform, std::move(activated), window });
    auto popup = std::make_shared<PopupMenu>(std::move(menu), host);
    return popup->open(*window, position);
}

}
