#include "shell/gtk/gtk_window.h"

#include "shell/gtk/gtk_audio_watch.h"
#include "shell/gtk/gtk_images.h"
#include "shell/gtk/gtk_notifications.h"
#include "shell/gtk/gtk_page_faults.h"
#include "shell/gtk/gtk_page_guards.h"
#include "shell/gtk/gtk_popups.h"

#include <algorithm>
#include <cmath>

// Making the window, and following what the window system and the web view
// report.

namespace tessaly::shell::gtk {

namespace {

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
    , m_bridge_key(new_bridge_key())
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
    remove_bridge();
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

}
