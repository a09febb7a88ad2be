#include "shell/gtk/gtk_window.h"

#include "resources/gtk_embedded.h"
#include "shell/gtk/gtk_audio_watch.h"
#include "shell/gtk/gtk_images.h"
#include "shell/gtk/gtk_monitor.h"
#include "shell/gtk/gtk_notifications.h"
#include "shell/gtk/gtk_page_faults.h"
#include "shell/gtk/gtk_page_guards.h"
#include "shell/gtk/gtk_popups.h"
#include "shell/popup.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace tessaly::shell::gtk {

namespace {

constexpr const char* bridge_world = "tessaly-bridge";
constexpr const char* bridge_handler = "tessaly";

struct ScriptReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};

// A reply WebKit still waits for; it must be answered or dropped on the main thread.
using ScriptReplyPtr = std::shared_ptr<WebKitScriptMessageReply>;

GdkWindow* gdk_window_of(GtkWindow* window)
{
    return gtk_widget_get_window(GTK_WIDGET(window));
}

void set_icons(GtkWindow* window, const RgbaImage& icon, const std::vector<std::string>& larger)
{
    std::vector<GObjectPtr<GdkPixbuf>> pixbufs;
    pixbufs.push_back(pixbuf_of(icon));
    // The window manager picks the size it shows; without the larger ones
    // it scales the small one up, soft in a window switcher and at scale 2.
    for (const auto& png : larger)
        pixbufs.push_back(decode_png(png));
    GList* list = nullptr;
    for (const auto& pixbuf : pixbufs) {
        if (pixbuf)
            list = g_list_append(list, pixbuf.get());
    }
    gtk_window_set_icon_list(window, list);
    g_list_free(list);
}

// 128 random bits as hex: nothing a page could guess.
std::string random_window_key()
{
    std::array<unsigned char, 16> bytes {};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
    }
    std::string key;
    for (unsigned char byte : bytes) {
        std::array<char, 3> hex {};
        std::snprintf(hex.data(), hex.size(), "%02x", byte);
        key += hex.data();
    }
    return key;
}

}

std::shared_ptr<GtkWebWindow> GtkWebWindow::create(const WindowSettings& settings,
    const std::vector<std::string>& page_scripts, Platform& platform, WindowObserver& observer,
    WebKitWebView* related_view)
{
    auto window = std::make_shared<GtkWebWindow>(Key {}, settings, platform, observer);
    window->m_page_scripts = page_scripts;
    window->build(settings, related_view);
    return window;
}

GtkWebWindow::GtkWebWindow(Key, const WindowSettings& settings, Platform& platform, WindowObserver& observer)
    : Window(settings.label, platform)
    , m_observer(observer)
    , m_minimizable(settings.minimizable)
    , m_maximizable(settings.maximizable)
    , m_always_on_top(settings.always_on_top)
    , m_holds_app_menu(settings.holds_app_menu)
    , m_navigation_handler(settings.navigation_handler)
    , m_fit_size(settings.fit_size)
    , m_bridge_key(random_window_key())
{
}

void GtkWebWindow::build(const WindowSettings& settings, WebKitWebView* related_view)
{
    m_window = retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    GtkWindow* window = m_window.get();

    // GTK has no transparent, overlaid title bar; the window keeps the
    // desktop's normal frame, which is the nearest native look.
    gtk_window_set_title(window, settings.title.c_str());
    // The label names the window to the window system too, so that tools and
    // tests can tell untitled windows apart.
    gtk_window_set_role(window, settings.label.c_str());
    gtk_window_set_default_size(window, static_cast<int>(std::lround(settings.inner_size.width)),
        static_cast<int>(std::lround(settings.inner_size.height)));
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_deletable(window, settings.closable);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_keep_above(window, settings.always_on_top);
    gtk_window_set_accept_focus(window, settings.focused);
    gtk_window_set_focus_on_map(window, settings.focused);
    if (settings.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (settings.icon)
        set_icons(window, *settings.icon, settings.larger_icons);

    m_content = adopt(webkit_user_content_manager_new());
    install_bridge(m_page_scripts, settings.popup_bridge_origin);
    // Each window has a content manager of its own, also a related one, so
    // that the bridge knows which window a call comes from. The policies are
    // fixed when the view is made; a related view shares its opener's session.
    auto policies = settings.autoplay == MediaAutoplay::Allowed
        ? adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr))
        : adopt(webkit_website_policies_new());
    m_web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related_view,
        "user-content-manager", m_content.get(), "website-policies", policies.get(), nullptr));
    if (settings.min_inner_size) {
        gtk_widget_set_size_request(GTK_WIDGET(m_web_view),
            static_cast<int>(std::lround(settings.min_inner_size->width)),
            static_cast<int>(std::lround(settings.min_inner_size->height)));
    }
    if (settings.max_inner_size) {
        GdkGeometry hints {};
        hints.max_width = static_cast<int>(std::lround(settings.max_inner_size->width));
        hints.max_height = static_cast<int>(std::lround(settings.max_inner_size->height));
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MAX_SIZE);
    }
    m_content_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(m_content_box), GTK_WIDGET(m_web_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), m_content_box);

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure_event), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state_event), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_event), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_event), this);
    g_signal_connect(window, "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(m_web_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_web_view, "button-press-event", G_CALLBACK(on_user_action), this);
    g_signal_connect(m_web_view, "key-press-event", G_CALLBACK(on_user_action), this);
    connect_page_faults(*this);
    connect_audio_watch(*this);
    connect_page_guards(*this);
    if (m_navigation_handler)
        g_signal_connect(m_web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    connect_popup_signals(*this, settings.title_follows_page, related_view != nullptr);
    connect_notification_signals(*this);

    if (settings.maximized)
        gtk_window_maximize(window);
    if (settings.fullscreen)
        gtk_window_fullscreen(window);

    // A related view loads what its opener asked for by itself.
    if (!related_view)
        webkit_web_view_load_uri(m_web_view, settings.url.c_str());
    if (settings.visible)
        gtk_widget_show_all(GTK_WIDGET(window));
    else
        gtk_widget_show_all(m_content_box);
}

void GtkWebWindow::install_bridge(
    const std::vector<std::string>& page_scripts, const std::optional<std::string>& origin)
{
    // The transport and its message handler live in a script world of their
    // own, in the top frame only: a page, or a frame inside it, can reach the
    // shell only through the entry point, and every call is judged by the top
    // document's own address.
    auto add = [this](const std::string& text, const char* world) {
        WebKitUserScript* script = world
            ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content.get(), script);
        webkit_user_script_unref(script);
    };
    add(gated_for_popups(resources::notification_events_script(), origin), nullptr);
    for (const auto& script : page_scripts)
        add(gated_for_popups(script, origin), nullptr);
    add(gated_for_popups(resources::bridge_transport_script(), origin), bridge_world);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        m_content.get(), bridge_handler, bridge_world);
    g_signal_connect(
        m_content.get(), "script-message-with-reply-received::tessaly", G_CALLBACK(on_bridge_message), this);
}

gboolean GtkWebWindow::on_bridge_message(
    WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    auto property = [message](const char* name) {
        auto value = adopt(jsc_value_object_get_property(message, name));
        if (!value || !jsc_value_is_string(value.get()))
            return std::string();
        g_autofree char* text = jsc_value_to_string(value.get());
        return std::string(text ? text : "");
    };
    PageCall call;
    call.command = property("command");
    call.raw_args = property("args");
    call.url = property("url");
    auto key = property("key");
    std::shared_ptr<JSCContext> context(
        static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(message))), GObjectUnref());
    ScriptReplyPtr pending(webkit_script_message_reply_ref(reply), ScriptReplyUnref());
    call.reply = [pending, context](std::string envelope) {
        auto value = adopt(jsc_value_new_string(context.get(), envelope.c_str()));
        webkit_script_message_reply_return_value(pending.get(), value.get());
    };
    // WebKitGTK delivers the messages of a pop-up's page to the handler of
    // the window that opened it, whose content it shares. The address a page
    // shows is no proof (history.replaceState changes it), so the window is
    // told by the key its own transport sends.
    GtkWebWindow* caller = key.empty() ? nullptr : window.window_with_key(key);
    if (!caller) {
        call.reply(R"({"ok":false,"error":"the calling window is gone"})");
        return TRUE;
    }
    call.user_action = caller->latest_user_action();
    caller->m_observer.page_call(*caller, std::move(call));
    return TRUE;
}

GtkWebWindow* GtkWebWindow::window_with_key(const std::string& key)
{
    if (is_destroyed())
        return nullptr;
    if (key == m_bridge_key)
        return this;
    std::erase_if(m_popups, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : m_popups) {
        if (auto popup = weak.lock()) {
            if (auto* found = popup->window_with_key(key))
                return found;
        }
    }
    return nullptr;
}

void GtkWebWindow::hand_key_to_document()
{
    std::string script = "if (typeof window.__tessalyWindowKey === 'function') window.__tessalyWindowKey(\""
        + m_bridge_key + "\"); else window.__tessalyEarlyKey = \"" + m_bridge_key + "\";";
    webkit_web_view_evaluate_javascript(m_web_view, script.c_str(), static_cast<gssize>(script.size()), bridge_world,
        nullptr, nullptr, nullptr, nullptr);
}

gboolean GtkWebWindow::on_user_action(GtkWidget*, GdkEvent* event, gpointer self)
{
    // A double click arrives as a second press event with the first one's
    // time: one action, however many events tell of it.
    auto& window = *static_cast<GtkWebWindow*>(self);
    auto time = gdk_event_get_time(event);
    if (time != window.m_last_action_time || time == GDK_CURRENT_TIME) {
        window.m_last_action_time = time;
        ++window.m_user_actions;
        window.m_last_action_at = UserAction::Clock::now();
    }
    return FALSE;
}

std::optional<UserAction> GtkWebWindow::latest_user_action() const
{
    if (m_user_actions == 0)
        return std::nullopt;
    return UserAction { m_user_actions, m_last_action_at };
}

void GtkWebWindow::expect_top_document_download(std::string url)
{
    // Only the latest few: an answer that never became a download is not
    // kept for ever.
    constexpr std::size_t kept = 8;
    if (m_top_document_downloads.size() >= kept)
        m_top_document_downloads.erase(m_top_document_downloads.begin());
    m_top_document_downloads.push_back(std::move(url));
}

bool GtkWebWindow::take_top_document_download(const std::string& url)
{
    auto found = std::find(m_top_document_downloads.begin(), m_top_document_downloads.end(), url);
    if (found == m_top_document_downloads.end())
        return false;
    m_top_document_downloads.erase(found);
    return true;
}

GtkWebWindow::~GtkWebWindow()
{
    if (m_content) {
        g_signal_handlers_disconnect_by_data(m_content.get(), this);
        webkit_user_content_manager_unregister_script_message_handler_in_world(
            m_content.get(), bridge_handler, bridge_world);
    }
    if (!m_window)
        return;
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
    if (!is_destroyed()) {
        g_signal_handlers_disconnect_by_data(m_web_view, this);
        gtk_widget_destroy(GTK_WIDGET(m_window.get()));
    }
}

int GtkWebWindow::scale() const
{
    return gtk_widget_get_scale_factor(GTK_WIDGET(m_window.get()));
}

gboolean GtkWebWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    CloseRequested request;
    window.m_observer.window_event(window, request);
    return request.is_close_prevented() ? TRUE : FALSE;
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    if (window.is_destroyed())
        return;
    window.mark_destroyed();
    g_signal_handlers_disconnect_by_data(window.m_web_view, self);
    window.m_observer.window_event(window, Destroyed {});
}

gboolean GtkWebWindow::on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    if (window.is_destroyed())
        return FALSE;
    auto position = window.outer_position_impl();
    if (position && position.value() != window.m_last_position) {
        window.m_last_position = position.value();
        window.m_observer.window_event(window, Moved { position.value() });
    }
    if (window.m_requested_content) {
        int width = 0;
        int height = 0;
        gtk_window_get_size(window.m_window.get(), &width, &height);
        auto [requested_width, requested_height] = *window.m_requested_content;
        if (width == requested_width && height == requested_height + window.menu_bar_height())
            window.m_requested_content.reset();
    }
    auto size = window.inner_size_impl();
    if (size && size.value() != window.m_last_size) {
        window.m_last_size = size.value();
        window.m_observer.window_event(window, Resized { size.value() });
    }
    return FALSE;
}

gboolean GtkWebWindow::on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer self)
{
    static_cast<GtkWebWindow*>(self)->m_state = event->new_window_state;
    return FALSE;
}

gboolean GtkWebWindow::on_focus_event(GtkWidget*, GdkEventFocus* event, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    window.m_observer.window_event(window, Focused { event->in != 0 });
    return FALSE;
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    PageLoad load;
    if (event == WEBKIT_LOAD_STARTED)
        window.m_load_failed = false;
    if (event == WEBKIT_LOAD_COMMITTED)
        load.kind = PageLoad::Kind::Started;
    else if (event == WEBKIT_LOAD_FINISHED && !window.m_load_failed)
        load.kind = PageLoad::Kind::Finished;
    else
        return;
    // A pop-up shares its opener's scripts and message handler, so each
    // document learns its own window's key from this view alone, in the
    // bridge's world, where the page cannot read it. Sent again when the load
    // ends, should the transport not have run yet at the commit; it keeps the
    // first key it gets.
    window.hand_key_to_document();
    const char* uri = webkit_web_view_get_uri(view);
    load.url = uri ? uri : "";
    window.m_observer.page_load(window, load);
}

gboolean GtkWebWindow::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto& window = *static_cast<GtkWebWindow*>(self);
    WebKitNavigationAction* action
        = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (window.m_navigation_handler(uri ? uri : ""))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void GtkWebWindow::on_realize(GtkWidget* widget, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    if (window.m_minimizable && window.m_maximizable)
        return;
    // Window-manager functions can only be set once the GdkWindow exists.
    int functions = GDK_FUNC_ALL;
    if (!window.m_minimizable)
        functions |= GDK_FUNC_MINIMIZE;
    if (!window.m_maximizable)
        functions |= GDK_FUNC_MAXIMIZE;
    // With GDK_FUNC_ALL set, the other bits name the functions to leave out.
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

Result<void> GtkWebWindow::show_impl()
{
    gtk_widget_show_all(GTK_WIDGET(m_window.get()));
    return {};
}

Result<void> GtkWebWindow::hide_impl()
{
    gtk_widget_hide(GTK_WIDGET(m_window.get()));
    return {};
}

Result<void> GtkWebWindow::set_focus_impl()
{
    if (!gtk_widget_get_visible(GTK_WIDGET(m_window.get())) || (m_state & GDK_WINDOW_STATE_ICONIFIED))
        return {};
    gtk_window_present(m_window.get());
    return {};
}

Result<void> GtkWebWindow::close_impl()
{
    gtk_window_close(m_window.get());
    return {};
}

Result<void> GtkWebWindow::evaluate_script_impl(const std::string& script)
{
    webkit_web_view_evaluate_javascript(
        m_web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

Result<void> GtkWebWindow::reload_impl()
{
    webkit_web_view_reload(m_web_view);
    return {};
}

Result<void> GtkWebWindow::load_url_impl(const std::string& url)
{
    webkit_web_view_load_uri(m_web_view, url.c_str());
    return {};
}

Result<void> GtkWebWindow::minimize_impl()
{
    gtk_window_iconify(m_window.get());
    return {};
}

Result<void> GtkWebWindow::unminimize_impl()
{
    // Also for a hidden window: GTK remembers that it was minimised when it
    // was hidden and would map it minimised again at the next show.
    gtk_window_deiconify(m_window.get());
    if (!gtk_widget_get_visible(GTK_WIDGET(m_window.get())) || !(m_state & GDK_WINDOW_STATE_ICONIFIED))
        return {};
    // The window manager reports the new state only once it has acted, so a
    // focus request right after this would still find the window minimised
    // and do nothing; presenting it now asks for both at once, as a task
    // list's click does (_NET_ACTIVE_WINDOW).
    gtk_window_present(m_window.get());
    return {};
}

Result<void> GtkWebWindow::set_outer_position_impl(PhysicalPosition position)
{
    gtk_window_move(m_window.get(), position.x / scale(), position.y / scale());
    return {};
}

Result<void> GtkWebWindow::set_inner_size_impl(PhysicalSize size)
{
    auto width = static_cast<int>(size.width) / scale();
    auto content_height = static_cast<int>(size.height) / scale();
    m_requested_content = std::pair { width, content_height };
    gtk_window_resize(m_window.get(), width, content_height + menu_bar_height());
    return {};
}

Result<void> GtkWebWindow::set_min_inner_size_impl(PhysicalSize size)
{
    // The page's minimum; the window's is that and the menu bar above it.
    gtk_widget_set_size_request(
        GTK_WIDGET(m_web_view), static_cast<int>(size.width) / scale(), static_cast<int>(size.height) / scale());
    return {};
}

Result<void> GtkWebWindow::set_maximized_impl(bool maximized)
{
    if (maximized)
        gtk_window_maximize(m_window.get());
    else
        gtk_window_unmaximize(m_window.get());
    return {};
}

Result<void> GtkWebWindow::set_fullscreen_impl(bool fullscreen)
{
    if (fullscreen)
        gtk_window_fullscreen(m_window.get());
    else
        gtk_window_unfullscreen(m_window.get());
    return {};
}

Result<void> GtkWebWindow::set_decorations_impl(bool decorations)
{
    gtk_window_set_decorated(m_window.get(), decorations);
    return {};
}

Result<void> GtkWebWindow::set_title_impl(const std::string& title)
{
    gtk_window_set_title(m_window.get(), title.c_str());
    return {};
}

Result<void> GtkWebWindow::start_dragging_impl()
{
    if (!gtk_widget_get_realized(GTK_WIDGET(m_window.get())))
        return Error("window `" + label() + "` is not realized");
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(m_window.get())));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return Error("there is no pointer to drag the window with");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // A page asks for the drag from its own mouse-down handler, whose event
    // reached the web process long before this call, so GTK usually has no
    // current event here; its time stamp is then "now", which window
    // managers accept while the button is still down.
    gtk_window_begin_move_drag(m_window.get(), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    return {};
}

Result<PhysicalPosition> GtkWebWindow::inner_position_impl() const
{
    GdkWindow* gdk_window = gdk_window_of(m_window.get());
    if (!gdk_window)
        return Error("window `" + label() + "` is not realized");
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    return PhysicalPosition { x * scale(), y * scale() };
}

Result<PhysicalPosition> GtkWebWindow::outer_position_impl() const
{
    // GTK answers for a hidden window with the place it would pick to show
    // it anew, not the place it left, which is the one worth reporting.
    if (!gtk_widget_get_mapped(GTK_WIDGET(m_window.get())) && m_last_position)
        return *m_last_position;
    int x = 0;
    int y = 0;
    gtk_window_get_position(m_window.get(), &x, &y);
    return PhysicalPosition { x * scale(), y * scale() };
}

Result<PhysicalSize> GtkWebWindow::inner_size_impl() const
{
    // The inner size is the page's: a menu bar inside the window is not part of it.
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window.get(), &width, &height);
    height = std::max(0, height - menu_bar_height());
    return PhysicalSize { static_cast<std::uint32_t>(width * scale()), static_cast<std::uint32_t>(height * scale()) };
}

Result<PhysicalSize> GtkWebWindow::outer_size_impl() const
{
    GdkWindow* gdk_window = gdk_window_of(m_window.get());
    if (!gdk_window)
        return inner_size_impl();
    GdkRectangle frame {};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return PhysicalSize { static_cast<std::uint32_t>(frame.width * scale()),
        static_cast<std::uint32_t>(frame.height * scale()) };
}

Result<double> GtkWebWindow::scale_factor_impl() const
{
    return static_cast<double>(scale());
}

Result<bool> GtkWebWindow::is_maximized_impl() const
{
    return gtk_window_is_maximized(m_window.get()) != FALSE;
}

Result<bool> GtkWebWindow::is_minimized_impl() const
{
    return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkWebWindow::is_fullscreen_impl() const
{
    return (m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> GtkWebWindow::is_decorated_impl() const
{
    return gtk_window_get_decorated(m_window.get()) != FALSE;
}

Result<bool> GtkWebWindow::is_resizable_impl() const
{
    return gtk_window_get_resizable(m_window.get()) != FALSE;
}

Result<bool> GtkWebWindow::is_visible_impl() const
{
    return gtk_widget_get_visible(GTK_WIDGET(m_window.get())) != FALSE;
}

Result<bool> GtkWebWindow::is_focused_impl() const
{
    return gtk_window_is_active(m_window.get()) != FALSE;
}

Result<bool> GtkWebWindow::is_maximizable_impl() const
{
    return m_maximizable;
}

Result<bool> GtkWebWindow::is_minimizable_impl() const
{
    return m_minimizable;
}

Result<bool> GtkWebWindow::is_closable_impl() const
{
    return gtk_window_get_deletable(m_window.get()) != FALSE;
}

Result<bool> GtkWebWindow::is_enabled_impl() const
{
    return gtk_widget_is_sensitive(GTK_WIDGET(m_window.get())) != FALSE;
}

Result<bool> GtkWebWindow::is_always_on_top_impl() const
{
    return m_always_on_top;
}

Result<Theme> GtkWebWindow::theme_impl() const
{
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(m_window.get()));
    gboolean prefers_dark = FALSE;
    g_autofree char* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name", &theme_name, nullptr);
    // GTK_THEME overrides the theme the settings name, variant included.
    const char* forced = g_getenv("GTK_THEME");
    const char* name = forced && *forced ? forced : theme_name;
    return theme_from_settings(prefers_dark != FALSE, name ? name : "");
}

Result<std::optional<Monitor>> GtkWebWindow::current_monitor_impl() const
{
    GdkWindow* gdk_window = gdk_window_of(m_window.get());
    if (!gdk_window)
        return std::optional<Monitor>();
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
    if (!monitor)
        return std::optional<Monitor>();
    return std::optional<Monitor>(to_monitor(monitor));
}

Result<std::string> GtkWebWindow::title_impl() const
{
    const char* title = gtk_window_get_title(m_window.get());
    return std::string(title ? title : "");
}

Result<void> GtkWebWindow::run_editing_command_impl(EditingCommand command)
{
    const char* name = nullptr;
    switch (command) {
    case EditingCommand::Undo:
        name = WEBKIT_EDITING_COMMAND_UNDO;
        break;
    case EditingCommand::Redo:
        name = WEBKIT_EDITING_COMMAND_REDO;
        break;
    case EditingCommand::Cut:
        name = WEBKIT_EDITING_COMMAND_CUT;
        break;
    case EditingCommand::Copy:
        name = WEBKIT_EDITING_COMMAND_COPY;
        break;
    case EditingCommand::Paste:
        name = WEBKIT_EDITING_COMMAND_PASTE;
        break;
    case EditingCommand::SelectAll:
        name = WEBKIT_EDITING_COMMAND_SELECT_ALL;
        break;
    }
    webkit_web_view_execute_editing_command(m_web_view, name);
    return {};
}

Result<std::string> GtkWebWindow::url_impl() const
{
    const char* uri = webkit_web_view_get_uri(m_web_view);
    return std::string(uri ? uri : "");
}

// The menu bar slot, for the menu code.
void GtkWebWindow::set_menu_bar(GtkWidget* bar)
{
    if (is_destroyed() || bar == m_menu_bar)
        return;
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window.get(), &width, &height);
    int content_height = height - menu_bar_height();
    if (m_requested_content)
        std::tie(width, content_height) = *m_requested_content;
    if (m_menu_bar)
        gtk_container_remove(GTK_CONTAINER(m_content_box), m_menu_bar);
    m_menu_bar = bar;
    if (bar) {
        gtk_box_pack_start(GTK_BOX(m_content_box), bar, FALSE, FALSE, 0);
        gtk_widget_show(bar);
    }
    // The page keeps its size when a bar comes or goes, as it does where
    // the menu bar is not part of the window; but a size asked for (a
    // restore) or the minimum does not grow past the work area of the
    // monitor: there the page gets shorter.
    if (auto room = page_height_room(); room) {
        if (m_requested_content)
            content_height = std::min(content_height, *room);
        int min_width = -1;
        int min_height = -1;
        gtk_widget_get_size_request(GTK_WIDGET(m_web_view), &min_width, &min_height);
        if (min_height > *room)
            gtk_widget_set_size_request(GTK_WIDGET(m_web_view), min_width, *room);
    }
    gtk_window_resize(m_window.get(), width, content_height + menu_bar_height());
}

std::optional<int> GtkWebWindow::page_height_room() const
{
    GdkWindow* gdk_window = gdk_window_of(m_window.get());
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (!monitor && display)
        monitor = gdk_display_get_primary_monitor(display);
    // X servers without RandR's primary output name none.
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    auto room
        = work_area_inner_size(to_monitor(monitor), { 0, static_cast<std::uint32_t>(menu_bar_height() * scale()) });
    return static_cast<int>(room.height) / scale();
}

int GtkWebWindow::menu_bar_height() const
{
    if (!m_menu_bar || !gtk_widget_get_visible(m_menu_bar))
        return 0;
    int natural = 0;
    gtk_widget_get_preferred_height(m_menu_bar, nullptr, &natural);
    return natural;
}

}
