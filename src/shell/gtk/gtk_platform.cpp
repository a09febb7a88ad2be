#include "shell/gtk/gtk_platform.h"

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <thread>

namespace tessaly::shell::gtk {

namespace {

struct SoupHeadersUnref {
    void operator()(SoupMessageHeaders* headers) const { soup_message_headers_unref(headers); }
};

class GtkPlatform final : public Platform {
public:
    ~GtkPlatform() override
    {
        for (auto source : m_signal_sources)
            g_source_remove(source);
    }

    Result<void> initialize(const PackageInfo& package) override
    {
        m_main_thread = std::this_thread::get_id();
        // The program name keys the window class and WebKit's data directories.
        g_set_prgname(package.identifier.c_str());
        g_set_application_name(package.name.c_str());
        if (!gtk_init_check(nullptr, nullptr))
            return Error("cannot open a display: GTK could not be initialised (is DISPLAY set?)");
        m_loop.reset(g_main_loop_new(nullptr, FALSE));
        return {};
    }

    void register_uri_scheme(const std::string& scheme, UriSchemeHandler handler) override
    {
        auto owned = std::make_unique<UriSchemeHandler>(std::move(handler));
        webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), scheme.c_str(), serve_uri_scheme,
            owned.release(),
            [](gpointer data) { std::unique_ptr<UriSchemeHandler>(static_cast<UriSchemeHandler*>(data)); });
    }

    Result<std::shared_ptr<Window>> create_window(const WindowSettings& settings, WindowObserver& observer) override
    {
        return std::shared_ptr<Window>(GtkWebWindow::create(settings, m_page_scripts, *this, observer));
    }

    void set_page_scripts(std::vector<std::string> scripts) override { m_page_scripts = std::move(scripts); }

    void run(std::function<void()> on_ready) override
    {
        // Quitting at logout or from a terminal is a normal quit.
        for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
            m_signal_sources.push_back(g_unix_signal_add(
                signal,
                [](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_CONTINUE;
                },
                m_loop.get()));
        }
        post(std::move(on_ready));
        g_main_loop_run(m_loop.get());
    }

    void quit() override { g_main_loop_quit(m_loop.get()); }

    void post(std::function<void()> work) override
    {
        auto owned = std::make_unique<std::function<void()>>(std::move(work));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            owned.release(),
            [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
    }

    bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }

    std::vector<Monitor> monitors() const override
    {
        std::vector<Monitor> monitors;
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return monitors;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle area {};
            gdk_monitor_get_geometry(monitor, &area);
            int scale = gdk_monitor_get_scale_factor(monitor);
            const char* model = gdk_monitor_get_model(monitor);
            monitors.push_back(Monitor { model ? model : "", { area.x * scale, area.y * scale },
                { static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale) },
                static_cast<double>(scale) });
        }
        return monitors;
    }

    Result<void> open_url(const std::string& url) override
    {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
            return take_error("Failed to open " + url, error);
        return {};
    }

    Result<void> reveal_path(const std::string& path) override
    {
        auto file = adopt(g_file_new_for_path(path.c_str()));
        g_autofree char* uri = g_file_get_uri(file.get());
        // File managers that speak the freedesktop interface select the file;
        // otherwise the folder that holds it opens.
        GError* error = nullptr;
        auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        if (bus) {
            const char* uris[] = { uri, nullptr };
            GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1",
                "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
                g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            if (reply) {
                g_variant_unref(reply);
                return {};
            }
        } else {
            g_clear_error(&error);
        }
        auto parent = adopt(g_file_get_parent(file.get()));
        if (!parent)
            return Error("Failed to reveal " + path + ": it has no parent folder");
        g_autofree char* folder = g_file_get_uri(parent.get());
        if (!g_app_info_launch_default_for_uri(folder, nullptr, &error))
            return take_error("Failed to reveal " + path, error);
        return {};
    }

private:
    static Error take_error(const std::string& what, GError* error)
    {
        std::string message = what + ": " + (error ? error->message : "unknown error");
        g_clear_error(&error);
        return Error(message);
    }

    static void serve_uri_scheme(WebKitURISchemeRequest* request, gpointer data)
    {
        auto& handler = *static_cast<UriSchemeHandler*>(data);
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        UriSchemeResponse answer = handler({ webkit_uri_scheme_request_get_uri(request), method ? method : "GET" });

        auto body = GBytesPtr(g_bytes_new(answer.body.data(), answer.body.size()));
        auto stream = adopt(g_memory_input_stream_new_from_bytes(body.get()));
        auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
        std::unique_ptr<SoupMessageHeaders, SoupHeadersUnref> headers(
            soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
        for (const auto& [name, value] : answer.headers) {
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
            soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
        }
        // The response takes its own reference to the headers.
        webkit_uri_scheme_response_set_http_headers(response.get(), soup_message_headers_ref(headers.get()));
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    struct MainLoopUnref {
        void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
    };

    std::thread::id m_main_thread;
    std::unique_ptr<GMainLoop, MainLoopUnref> m_loop;
    std::vector<guint> m_signal_sources;
    std::vector<std::string> m_page_scripts;
};

}

std::unique_ptr<Platform> create_platform()
{
    return std::make_unique<GtkPlatform>();
}

}
