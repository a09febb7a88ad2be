/*
 * Shows a small always-available GTK 3 window with a cover, title, artist, progress bar and three
 * buttons, and passes what the user does in it to a delegate. Content flows one way, through
 * update(), which writes it into widgets built once by the constructor. Clicks, moves, the check
 * box and close requests flow the other way, as signal handlers that call the delegate and leave
 * the displayed state to a later update(). Sizes and positions cross this boundary in device
 * pixels, while GTK works in units of the window's scale factor.
 */
#include "shell/gtk/gtk_mini_player.h"

#include "shell/gtk/gobject_ptr.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace tessaly::shell::gtk {

namespace gtk_mini_player_detail {

constexpr int cover_size = 64;
constexpr int default_width = 380;

// Fits the longer side to cover_size and keeps the shape: 200x100 gives a scale of 0.32 and a
// 64x32 result, and smaller pictures grow the same way. A very thin picture such as 1000x5 would
// round down to a height of 0, so each side is held to at least 1.
GObjectPtr<GdkPixbuf> scaled_to_cover(GdkPixbuf* picture)
{
    if (!picture)
        return nullptr;
    int width = gdk_pixbuf_get_width(picture);
    int height = gdk_pixbuf_get_height(picture);
    if (width <= 0 || height <= 0)
        return nullptr;
    double scale = static_cast<double>(cover_size) / std::max(width, height);
    return adopt(gdk_pixbuf_scale_simple(picture, std::max(1, static_cast<int>(width * scale)),
        std::max(1, static_cast<int>(height * scale)), GDK_INTERP_BILINEAR));
}

GObjectPtr<GdkPixbuf> pixbuf_from_png(const std::string& png)
{
    if (png.empty())
        return nullptr;
    auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader)
        return nullptr;
    bool loaded
        = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr)
        && gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (!loaded)
        return nullptr;
    // The loader owns the pixbuf it hands out. Scaling makes a separate one, which stays valid
    // when the loader goes at the end of this function.
    return scaled_to_cover(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaImage& image)
{
    if (image.width == 0 || image.height == 0)
        return nullptr;
    auto bytes = GBytesPtr(g_bytes_new(image.pixels.data(), image.pixels.size()));
    // Rows are tightly packed RGBA, four bytes a pixel, so a 48 pixel wide image has a stride of
    // 192. The pixbuf keeps a reference to the bytes, which g_bytes_new copied, and so does not
    // depend on the image's lifetime.
    return adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

// Whether the window system honours "keep above": X11 window managers do;
// Wayland has no such request for ordinary windows.
bool display_keeps_windows_on_top(GdkDisplay* display)
{
    return display && std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0;
}

// Labels and images have no input window of their own in GTK 3 and get no button events; the event
// box receives them instead. The result is a floating reference, taken over by the container it is
// packed into.
GtkWidget* clickable(GtkWidget* child)
{
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), child);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    return box;
}

class GtkMiniPlayer final : public MiniPlayerWindow {
public:
    GtkMiniPlayer(
        const MiniPlayerIdentity& identity, const MiniPlayerPlacement& placement, MiniPlayerDelegate& delegate)
        : m_delegate(delegate)
        , m_window(retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))))
        , m_placeholder(pixbuf_from_png(identity.placeholder_png))
    {
        auto* window = m_window.get();
        gtk_window_set_title(window, identity.title.c_str());
        gtk_window_set_role(window, identity.role.c_str());
        if (identity.icon) {
            if (auto icon = pixbuf_from_rgba(*identity.icon))
                gtk_window_set_icon(window, icon.get());
        }
        m_keeps_on_top = display_keeps_windows_on_top(gtk_widget_get_display(GTK_WIDGET(window)));
        build();

        // Placement is divided by the scale here and multiplied back in on_configure: at scale 2,
        // a stored width of 760 becomes 380 GTK units. The two must stay in step, or the window
        // would change size each time it is restored.
        int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
        if (placement.size)
            gtk_window_resize(window, std::max<int>(1, static_cast<int>(placement.size->width) / scale),
                std::max<int>(1, static_cast<int>(placement.size->height) / scale));
        else
            gtk_window_set_default_size(window, default_width, -1);
        if (placement.position)
            gtk_window_move(window, placement.position->x / scale, placement.position->y / scale);

        g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
        g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
        gtk_widget_show_all(GTK_WIDGET(window));
        // show_all skips the check box because of its no-show-all flag, so it appears only where
        // the display can honour it.
        gtk_widget_set_visible(m_keep_on_top, m_keeps_on_top);
    }

    ~GtkMiniPlayer() override
    {
        g_signal_handlers_disconnect_by_data(m_window.get(), this);
        // The button pointers are borrowed from the window, so they may be used only before the
        // destroy call below.
        for (auto* button : m_buttons)
            g_signal_handlers_disconnect_by_data(button, this);
        g_signal_handlers_disconnect_by_data(m_keep_on_top, this);
        // GTK keeps its own reference to a toplevel until it is destroyed, so letting go of
        // m_window alone would leave the window open.
        gtk_widget_destroy(GTK_WIDGET(m_window.get()));
    }

    void update(const MiniPlayerContent& content) override
    {
        gtk_label_set_text(GTK_LABEL(m_title), content.title.c_str());
        gtk_label_set_text(GTK_LABEL(m_artist), content.artist.c_str());
        gtk_widget_set_visible(m_artist, !content.artist.empty());
        gtk_label_set_text(GTK_LABEL(m_elapsed), content.elapsed.c_str());
        gtk_label_set_text(GTK_LABEL(m_length), content.length.c_str());
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_progress), content.progress.value_or(0.0));
        // The index ties content to action: on_button reports a press with the same index that is
        // used here.
        for (std::size_t i = 0; i < m_buttons.size(); ++i) {
            gtk_button_set_label(GTK_BUTTON(m_buttons[i]), content.buttons[i].label.c_str());
            gtk_widget_set_sensitive(m_buttons[i], content.buttons[i].enabled);
        }
        // The picture is loaded again only when the path changes; new data under the same path is
        // not noticed. m_cover_drawn covers the first call without a cover, where both paths are
        // empty and equal but the placeholder still has to be drawn.
        if (content.cover_file != m_cover_file || !m_cover_drawn) {
            m_cover_file = content.cover_file;
            GObjectPtr<GdkPixbuf> cover;
            if (m_cover_file) {
                cover = adopt(
                    gdk_pixbuf_new_from_file_at_scale(m_cover_file->c_str(), cover_size, cover_size, TRUE, nullptr));
            }
            // A cover that fails to load leaves a null pixbuf and ends up at the placeholder too.
            gtk_image_set_from_pixbuf(GTK_IMAGE(m_cover), cover ? cover.get() : m_placeholder.get());
            m_cover_drawn = true;
        }
        bool on_top = content.keep_on_top && m_keeps_on_top;
        if (on_top != m_on_top) {
            m_on_top = on_top;
            gtk_window_set_keep_above(m_window.get(), on_top);
        }
        // The box is compared with its own state, not with m_on_top, because a click changes it
        // before the core answers. If the user ticks it and the next content still says false,
        // m_on_top has not changed, but the box is unticked here.
        if ((gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(m_keep_on_top)) != FALSE) != on_top) {
            // Set by the core, not toggled by the user.
            g_signal_handler_block(m_keep_on_top, m_keep_on_top_handler);
            // This emits "toggled", which would call the delegate from inside update() if the
            // handler were not blocked.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_keep_on_top), on_top);
            g_signal_handler_unblock(m_keep_on_top, m_keep_on_top_handler);
        }
    }

    void present() override { gtk_window_present(m_window.get()); }

    bool can_keep_on_top() const override { return m_keeps_on_top; }

private:
    void build()
    {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        gtk_container_set_border_width(GTK_CONTAINER(row), 10);

        m_cover = gtk_image_new();
        gtk_widget_set_size_request(m_cover, cover_size, cover_size);
        GtkWidget* cover_box = clickable(m_cover);
        gtk_widget_set_valign(cover_box, GTK_ALIGN_START);
        g_signal_connect(cover_box, "button-release-event", G_CALLBACK(on_show_main), this);
        gtk_box_pack_start(GTK_BOX(row), cover_box, FALSE, FALSE, 0);

        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        m_title = gtk_label_new("");
        m_artist = gtk_label_new("");
        for (auto* label : { m_title, m_artist }) {
            gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
            // Long titles are cut with an ellipsis instead of widening the window.
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
            gtk_label_set_max_width_chars(GTK_LABEL(label), 30);
        }
        auto* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        gtk_label_set_attributes(GTK_LABEL(m_title), attributes);
        // The label holds its own reference to the list, so the one from its creation is released.
        pango_attr_list_unref(attributes);
        GtkWidget* title_box = clickable(m_title);
        g_signal_connect(title_box, "button-release-event", G_CALLBACK(on_show_main), this);
        gtk_box_pack_start(GTK_BOX(column), title_box, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(column), m_artist, FALSE, FALSE, 0);

        GtkWidget* time_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        m_elapsed = gtk_label_new("");
        m_length = gtk_label_new("");
        m_progress = gtk_progress_bar_new();
        gtk_widget_set_valign(m_progress, GTK_ALIGN_CENTER);
        gtk_box_pack_start(GTK_BOX(time_row), m_elapsed, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(time_row), m_progress, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(time_row), m_length, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(column), time_row, FALSE, FALSE, 0);

        GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        // A reference to the pointer, so that each new button is stored in the array.
        for (auto*& button : m_buttons) {
            button = gtk_button_new_with_label("");
            g_signal_connect(button, "clicked", G_CALLBACK(on_button), this);
            gtk_box_pack_start(GTK_BOX(buttons), button, FALSE, FALSE, 0);
        }
        m_keep_on_top = gtk_check_button_new_with_label("Keep on Top");
        gtk_widget_set_no_show_all(m_keep_on_top, TRUE);
        m_keep_on_top_handler = g_signal_connect(m_keep_on_top, "toggled", G_CALLBACK(on_keep_on_top), this);
        gtk_box_pack_end(GTK_BOX(buttons), m_keep_on_top, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);

        gtk_box_pack_start(GTK_BOX(row), column, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(m_window.get()), row);
    }

    static void on_button(GtkButton* button, gpointer data)
    {
        auto& self = *static_cast<GtkMiniPlayer*>(data);
        auto found = std::find(self.m_buttons.begin(), self.m_buttons.end(), GTK_WIDGET(button));
        if (found != self.m_buttons.end())
            self.m_delegate.press(static_cast<std::size_t>(found - self.m_buttons.begin()));
    }

    // Other buttons return FALSE, so their events travel on to the parent widgets.
    static gboolean on_show_main(GtkWidget*, GdkEventButton* event, gpointer data)
    {
        if (event->button != GDK_BUTTON_PRIMARY)
            return FALSE;
        static_cast<GtkMiniPlayer*>(data)->m_delegate.show_main_window();
        return TRUE;
    }

    // Only reports the choice; the window is raised or lowered when update() brings the answer.
    static void on_keep_on_top(GtkToggleButton* toggle, gpointer data)
    {
        static_cast<GtkMiniPlayer*>(data)->m_delegate.keep_on_top(gtk_toggle_button_get_active(toggle) != FALSE);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
    {
        // The core decides; it drops this window, which destroys it.
        static_cast<GtkMiniPlayer*>(data)->m_delegate.close_requested();
        // TRUE stops GTK's default handler, which would destroy the window and leave the child
        // pointers dangling. The delegate may already have deleted this object, so nothing after
        // the call may use data.
        return TRUE;
    }

    // Runs on moves and resizes, and also when the window first appears. Position and size are
    // read with the getters that match gtk_window_move and gtk_window_resize, so the values can be
    // fed back to the constructor.
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data)
    {
        auto& self = *static_cast<GtkMiniPlayer*>(data);
        int scale = std::max(1, gtk_widget_get_scale_factor(widget));
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        gtk_window_get_position(self.m_window.get(), &x, &y);
        gtk_window_get_size(self.m_window.get(), &width, &height);
        self.m_delegate.placed(PhysicalPosition { x * scale, y * scale },
            PhysicalSize { static_cast<std::uint32_t>(std::max(0, width * scale)),
                static_cast<std::uint32_t>(std::max(0, height * scale)) });
        // FALSE lets GTK's own configure handling run, which the window needs to lay itself out
        // after a resize.
        return FALSE;
    }

    // Held by reference, so the delegate must outlive this window.
    MiniPlayerDelegate& m_delegate;
    GObjectPtr<GtkWindow> m_window;
    GObjectPtr<GdkPixbuf> m_placeholder;
    // Children of m_window, destroyed with it.
    GtkWidget* m_cover = nullptr;
    GtkWidget* m_title = nullptr;
    GtkWidget* m_artist = nullptr;
    GtkWidget* m_elapsed = nullptr;
    GtkWidget* m_length = nullptr;
    GtkWidget* m_progress = nullptr;
    std::array<GtkWidget*, 3> m_buttons {};
    GtkWidget* m_keep_on_top = nullptr;
    gulong m_keep_on_top_handler = 0;
    std::optional<std::string> m_cover_file;
    bool m_cover_drawn = false;
    // What the display can do, fixed in the constructor; m_on_top is the state last requested from
    // the window manager.
    bool m_keeps_on_top = false;
    bool m_on_top = false;
};

}

std::unique_ptr<MiniPlayerWindow> open_mini_player(const MiniPlayerIdentity& identity,
    const MiniPlayerPlacement& placement, const MiniPlayerContent& content, MiniPlayerDelegate& delegate)
{
    // The constructor already shows the window with empty labels, so the content is filled in
    // before it is handed to the caller.
    auto window = std::make_unique<gtk_mini_player_detail::GtkMiniPlayer>(identity, placement, delegate);
    window->update(content);
    return window;
}

}
