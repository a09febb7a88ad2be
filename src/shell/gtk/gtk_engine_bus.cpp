#include "shell/gtk/gtk_engine_bus.h"

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_session_bus.h"

#include <glib/gstdio.h>

#include <unistd.h>

#include <thread>
#include <vector>

namespace tessaly::shell::gtk {

namespace {

constexpr const char* engine_bus_address_variable = "DBUS_SESSION_BUS_ADDRESS";

constexpr const char* engine_bus_interface_xml = R"(<node>
  <interface name="org.freedesktop.DBus">
    <method name="Hello"><arg direction="out" type="s"/></method>
    <method name="RequestName">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="out" type="u"/>
    </method>
    <method name="ReleaseName"><arg direction="in" type="s"/><arg direction="out" type="u"/></method>
    <method name="AddMatch"><arg direction="in" type="s"/></method>
    <method name="RemoveMatch"><arg direction="in" type="s"/></method>
    <method name="GetNameOwner"><arg direction="in" type="s"/><arg direction="out" type="s"/></method>
    <method name="NameHasOwner"><arg direction="in" type="s"/><arg direction="out" type="b"/></method>
    <method name="ListNames"><arg direction="out" type="as"/></method>
    <method name="GetId"><arg direction="out" type="s"/></method>
  </interface>
</node>)";

struct EngineBusNodeUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

}

struct EngineBus::State {
    // Kept for the life of the program: the desktop bus's connection is a
    // singleton that GIO would otherwise make again, from the changed
    // environment.
    GObjectPtr<GDBusConnection> desktop_bus;
    std::optional<std::string> desktop_address;
    std::string folder;
    std::string socket;
    std::unique_ptr<GDBusNodeInfo, EngineBusNodeUnref> node;
    GObjectPtr<GDBusServer> server;
    std::vector<GObjectPtr<GDBusConnection>> peers;
    guint next_peer = 0;
    std::string guid;
    // The stand-in answers on a thread of its own: a connection made from the
    // main thread must not wait for the main thread to answer it.
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto& self = *static_cast<State*>(data);
        if (g_str_equal(method, "Hello")) {
            g_autofree char* name = g_strdup_printf(":1.%u", ++self.next_peer);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", name));
        } else if (g_str_equal(method, "RequestName")) {
            // The primary owner: the name is granted and seen by no one.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        } else if (g_str_equal(method, "ReleaseName")) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        } else if (g_str_equal(method, "GetNameOwner")) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.NameHasNoOwner", "No one owns that name here");
        } else if (g_str_equal(method, "NameHasOwner")) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else if (g_str_equal(method, "ListNames")) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@as)", g_variant_new_strv(nullptr, 0)));
        } else if (g_str_equal(method, "GetId")) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", self.guid.c_str()));
        } else {
            // AddMatch and RemoveMatch: nothing is ever sent to match.
            (void)parameters;
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    static gboolean on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer data)
    {
        auto& self = *static_cast<State*>(data);
        static const GDBusInterfaceVTable vtable { method_call, nullptr, nullptr, { nullptr } };
        g_dbus_connection_register_object(
            connection, "/org/freedesktop/DBus", self.node->interfaces[0], &vtable, &self, nullptr, nullptr);
        std::erase_if(self.peers, [](const auto& peer) { return g_dbus_connection_is_closed(peer.get()); });
        self.peers.push_back(retain(connection));
        return TRUE;
    }

    ~State()
    {
        if (thread.joinable()) {
            g_main_loop_quit(loop);
            thread.join();
        }
        if (server)
            g_dbus_server_stop(server.get());
        for (const auto& peer : peers)
            g_dbus_connection_close_sync(peer.get(), nullptr, nullptr);
        peers.clear();
        server.reset();
        if (loop)
            g_main_loop_unref(loop);
        if (context)
            g_main_context_unref(context);
        if (!socket.empty())
            g_unlink(socket.c_str());
        if (!folder.empty())
            g_rmdir(folder.c_str());
    }
};

std::unique_ptr<EngineBus> EngineBus::start(const std::string& identifier)
{
    auto state = std::make_unique<State>();
    // Connected before the environment changes. Without a desktop bus there
    // is no desktop player to keep apart from, and nothing to stand in for.
    state->desktop_bus = connect_session_bus();
    if (!state->desktop_bus)
        return nullptr;
    if (const char* address = g_getenv(engine_bus_address_variable))
        state->desktop_address = address;

    std::string pattern = identifier + "-XXXXXX";
    g_autofree char* folder = g_build_filename(g_get_user_runtime_dir(), pattern.c_str(), nullptr);
    if (!g_mkdtemp_full(folder, 0700))
        return nullptr;
    state->folder = folder;
    g_autofree char* socket = g_build_filename(folder, "engine-bus", nullptr);
    state->socket = socket;
    g_autofree char* escaped = g_dbus_address_escape_value(socket);
    std::string address = std::string("unix:path=") + escaped;

    GError* error = nullptr;
    state->node.reset(g_dbus_node_info_new_for_xml(engine_bus_interface_xml, &error));
    if (!state->node) {
        g_clear_error(&error);
        return nullptr;
    }
    g_autofree char* guid = g_dbus_generate_guid();
    state->guid = guid;
    state->context = g_main_context_new();
    state->loop = g_main_loop_new(state->context, FALSE);
    // The server listens and announces connections in the stand-in's context.
    g_main_context_push_thread_default(state->context);
    state->server = adopt(g_dbus_server_new_sync(address.c_str(),
        static_cast<GDBusServerFlags>(G_DBUS_SERVER_FLAGS_AUTHENTICATION_REQUIRE_SAME_USER), guid, nullptr, nullptr,
        &error));
    if (state->server) {
        g_signal_connect(state->server.get(), "new-connection", G_CALLBACK(State::on_new_connection), state.get());
        g_dbus_server_start(state->server.get());
    }
    g_main_context_pop_thread_default(state->context);
    if (!state->server) {
        g_clear_error(&error);
        return nullptr;
    }
    state->thread = std::thread([context = state->context, loop = state->loop] {
        // Objects registered here answer in this thread's context.
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    g_setenv(engine_bus_address_variable, address.c_str(), TRUE);
    return std::unique_ptr<EngineBus>(new EngineBus(std::move(state)));
}

EngineBus::EngineBus(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

EngineBus::~EngineBus()
{
    restore_environment();
}

void EngineBus::use_desktop_bus(GAppLaunchContext* context) const
{
    if (m_state->desktop_address)
        g_app_launch_context_setenv(context, engine_bus_address_variable, m_state->desktop_address->c_str());
    else
        g_app_launch_context_unsetenv(context, engine_bus_address_variable);
}

void EngineBus::restore_environment() const
{
    if (m_state->desktop_address)
        g_setenv(engine_bus_address_variable, m_state->desktop_address->c_str(), TRUE);
    else
        g_unsetenv(engine_bus_address_variable);
}

}
