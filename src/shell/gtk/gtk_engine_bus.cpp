#include "shell/gtk/gtk_engine_bus.h"

#include "shell/bus_client_stream.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_session_bus.h"
#include "shell/peer_user.h"
#include "shell/unique_fd.h"

#include <glib/gstdio.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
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

// A failure of the stand-in costs the program nothing it needs (the web
// processes keep the desktop's bus, or one of them loses its connection), but
// it is said, in one line.
void say(std::string_view what, std::string_view why)
{
    std::cerr << "Tessaly: " << what << ": " << why << std::endl;
}

void say_not_started(std::string_view why)
{
    say("the web processes see the desktop's bus: its stand-in cannot start", why);
}

void say_dropped(std::string_view why)
{
    say("the web processes' bus dropped a connection", why);
}

// The largest message a web process may send here. WebKit sends its player's
// properties (the page's titles among them, which a page may make a megabyte
// long each) and a few calls to claim names; GDBus reads a whole message into
// memory before anything can look at it, so a larger one is never handed on.
constexpr std::size_t engine_bus_max_message_bytes = 4 * 1024 * 1024;

// Web processes connect once each; more peers than this are refused.
constexpr std::size_t engine_bus_max_peers = 64;

// How much of one direction of a connection is held at a time.
constexpr std::size_t engine_bus_buffer_bytes = 64 * 1024;

// One client, relayed to a GDBus connection of the stand-in over a socket
// pair. The stand-in reads only what the client's BusClientStream lets
// through; the connection itself is the program's own, so GDBus sees this
// process's credentials, and the client's user is checked on accepting it.
struct EnginePeer {
    shell::UniqueFd client;
    shell::UniqueFd inner;
    shell::BusClientStream stream { engine_bus_max_message_bytes };
    std::string to_inner;
    std::string to_client;
};

// Whether a peer goes on: Done when either end closed, failed, or sent a
// message over the limit.
enum class Flow { Open, Done };

Flow read_into(int fd, std::string& buffer)
{
    char chunk[engine_bus_buffer_bytes];
    auto n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0)
        return (errno == EINTR || errno == EAGAIN) ? Flow::Open : Flow::Done;
    if (n == 0)
        return Flow::Done;
    buffer.assign(chunk, static_cast<std::size_t>(n));
    return Flow::Open;
}

Flow write_from(int fd, std::string& buffer)
{
    auto n = ::send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
        return (errno == EINTR || errno == EAGAIN) ? Flow::Open : Flow::Done;
    buffer.erase(0, static_cast<std::size_t>(n));
    return Flow::Open;
}

}

struct EngineBus::State {
    // Kept for the life of the program: the desktop bus's connection is a
    // singleton that GIO would otherwise make again, from the changed
    // environment.
    GObjectPtr<GDBusConnection> desktop_bus;
    std::optional<std::string> desktop_address;
    std::string folder;
    std::string socket;
    GDBusNodeInfoPtr node;
    // Touched only on the stand-in's thread.
    std::vector<GObjectPtr<GDBusConnection>> peers;
    guint next_peer = 0;
    std::string guid;
    // The stand-in answers on a thread of its own: a connection made from the
    // main thread must not wait for the main thread to answer it.
    GMainContextPtr context;
    GMainLoopPtr loop;
    std::thread thread;
    // Clients are accepted and relayed on a thread of their own.
    shell::UniqueFd listening;
    shell::UniqueFd wake_read;
    shell::UniqueFd wake_write;
    std::thread relay;
    bool said_refused = false;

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

    // A socket pair's far end, handed from the relay to the stand-in's thread.
    struct Handoff {
        State* state;
        shell::UniqueFd fd;
    };

    static gboolean adopt_peer(gpointer data)
    {
        auto& handoff = *static_cast<Handoff*>(data);
        g_autoptr(GError) error = nullptr;
        auto socket = adopt(g_socket_new_from_fd(handoff.fd.get(), &error));
        if (!socket) {
            say_dropped(error->message);
            return G_SOURCE_REMOVE;
        }
        (void)handoff.fd.release();
        auto stream = adopt(g_socket_connection_factory_create_connection(socket.get()));
        g_dbus_connection_new(G_IO_STREAM(stream.get()), handoff.state->guid.c_str(),
            // Messages wait until the bus's object is there to answer them.
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER
                | G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_REQUIRE_SAME_USER
                | G_DBUS_CONNECTION_FLAGS_DELAY_MESSAGE_PROCESSING),
            nullptr, nullptr, peer_ready, handoff.state);
        return G_SOURCE_REMOVE;
    }

    static void forget_handoff(gpointer data) { std::unique_ptr<Handoff> forgotten(static_cast<Handoff*>(data)); }

    static void peer_ready(GObject*, GAsyncResult* result, gpointer data)
    {
        auto& self = *static_cast<State*>(data);
        g_autoptr(GError) error = nullptr;
        auto connection = adopt(g_dbus_connection_new_finish(result, &error));
        if (!connection) {
            say_dropped(error->message);
            return;
        }
        static const GDBusInterfaceVTable vtable { method_call, nullptr, nullptr, { nullptr } };
        g_dbus_connection_register_object(
            connection.get(), "/org/freedesktop/DBus", self.node->interfaces[0], &vtable, &self, nullptr, nullptr);
        // A peer that goes is let go at once, descriptor and all.
        g_signal_connect(connection.get(), "closed", G_CALLBACK(peer_closed), &self);
        g_dbus_connection_start_message_processing(connection.get());
        if (!g_dbus_connection_is_closed(connection.get()))
            self.peers.push_back(std::move(connection));
    }

    static void peer_closed(GDBusConnection* connection, gboolean, GError*, gpointer data)
    {
        auto& self = *static_cast<State*>(data);
        std::erase_if(self.peers, [connection](const auto& peer) { return peer.get() == connection; });
    }

    void accept_client(std::vector<std::unique_ptr<EnginePeer>>& relayed)
    {
        shell::UniqueFd client(accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) {
            // Out of descriptors, say: wait a little rather than spin.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                pollfd wake { wake_read.get(), POLLIN, 0 };
                poll(&wake, 1, 100);
            }
            return;
        }
        if (shell::peer_user(client.get()) != geteuid() || relayed.size() >= engine_bus_max_peers)
            return;
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            say_dropped(g_strerror(errno));
            return;
        }
        shell::UniqueFd inner(pair[0]);
        auto handoff = std::make_unique<Handoff>(Handoff { this, shell::UniqueFd(pair[1]) });
        // GDBus reads the client's first byte with its sender's credentials
        // (this process's, as the relay sends it): they go with every byte
        // sent from here, however early.
        int pass_credentials = 1;
        if (setsockopt(inner.get(), SOL_SOCKET, SO_PASSCRED, &pass_credentials, sizeof(pass_credentials)) != 0) {
            say_dropped(g_strerror(errno));
            return;
        }
        auto flags = fcntl(inner.get(), F_GETFL);
        fcntl(inner.get(), F_SETFL, flags | O_NONBLOCK);
        auto peer = std::make_unique<EnginePeer>();
        peer->client = std::move(client);
        peer->inner = std::move(inner);
        relayed.push_back(std::move(peer));
        g_main_context_invoke_full(context.get(), G_PRIORITY_DEFAULT, adopt_peer, handoff.release(), forget_handoff);
    }

    // Moves one peer's bytes both ways as its ends allow.
    Flow relay_peer(EnginePeer& peer, short client_events, short inner_events)
    {
        if ((client_events | inner_events) & (POLLERR | POLLNVAL))
            return Flow::Done;
        if (client_events & POLLIN) {
            std::string bytes;
            if (read_into(peer.client.get(), bytes) == Flow::Done)
                return Flow::Done;
            auto step = peer.stream.feed(bytes);
            peer.to_inner += step.to_server;
            peer.to_client += step.to_client;
            if (step.refusal) {
                if (!said_refused)
                    std::cerr << "Tessaly: the web processes' bus closed a connection that sent " << *step.refusal
                              << std::endl;
                said_refused = true;
                return Flow::Done;
            }
        }
        if (inner_events & POLLIN) {
            std::string bytes;
            if (read_into(peer.inner.get(), bytes) == Flow::Done)
                return Flow::Done;
            peer.to_client += bytes;
        }
        if (!peer.to_inner.empty() && write_from(peer.inner.get(), peer.to_inner) == Flow::Done)
            return Flow::Done;
        if (!peer.to_client.empty() && write_from(peer.client.get(), peer.to_client) == Flow::Done)
            return Flow::Done;
        // A hang-up with nothing left to read ends the peer.
        if (((client_events & POLLHUP) && !(client_events & POLLIN))
            || ((inner_events & POLLHUP) && !(inner_events & POLLIN)))
            return Flow::Done;
        return Flow::Open;
    }

    void run_relay()
    {
        pthread_setname_np(pthread_self(), "engine-bus");
        std::vector<std::unique_ptr<EnginePeer>> relayed;
        while (true) {
            std::vector<pollfd> watched;
            watched.push_back({ wake_read.get(), POLLIN, 0 });
            watched.push_back({ listening.get(), POLLIN, 0 });
            for (const auto& peer : relayed) {
                // Each direction reads only while its buffer has room.
                short client = peer->to_inner.size() < engine_bus_buffer_bytes ? POLLIN : 0;
                short inner = peer->to_client.size() < engine_bus_buffer_bytes ? POLLIN : 0;
                if (!peer->to_client.empty())
                    client |= POLLOUT;
                if (!peer->to_inner.empty())
                    inner |= POLLOUT;
                watched.push_back({ peer->client.get(), client, 0 });
                watched.push_back({ peer->inner.get(), inner, 0 });
            }
            if (poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                say("the web processes' bus stopped relaying", g_strerror(errno));
                return;
            }
            if (watched[0].revents != 0)
                return;
            std::vector<std::unique_ptr<EnginePeer>> open;
            for (std::size_t i = 0; i < relayed.size(); ++i) {
                auto client = watched[2 + 2 * i].revents;
                auto inner = watched[3 + 2 * i].revents;
                // Closing the relay's end closes the stand-in's connection,
                // and the client's: both are let go now.
                if ((client | inner) != 0 && relay_peer(*relayed[i], client, inner) == Flow::Done)
                    continue;
                open.push_back(std::move(relayed[i]));
            }
            relayed = std::move(open);
            if (watched[1].revents != 0)
                accept_client(relayed);
        }
    }

    ~State()
    {
        wake_write.reset();
        if (relay.joinable())
            relay.join();
        listening.reset();
        if (thread.joinable()) {
            g_main_loop_quit(loop.get());
            thread.join();
        }
        for (const auto& peer : peers)
            g_dbus_connection_close_sync(peer.get(), nullptr, nullptr);
        peers.clear();
        loop.reset();
        context.reset();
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
    if (!g_mkdtemp_full(folder, 0700)) {
        int failure = errno;
        say_not_started(
            std::string("cannot make a folder in ") + g_get_user_runtime_dir() + ": " + g_strerror(failure));
        return nullptr;
    }
    state->folder = folder;
    g_autofree char* socket = g_build_filename(folder, "engine-bus", nullptr);
    state->socket = socket;
    g_autofree char* escaped = g_dbus_address_escape_value(socket);
    std::string address = std::string("unix:path=") + escaped;

    g_autoptr(GError) error = nullptr;
    state->node.reset(g_dbus_node_info_new_for_xml(engine_bus_interface_xml, &error));
    if (!state->node) {
        say_not_started(error->message);
        return nullptr;
    }
    g_autofree char* guid = g_dbus_generate_guid();
    state->guid = guid;

    sockaddr_un where {};
    where.sun_family = AF_UNIX;
    if (state->socket.size() >= sizeof(where.sun_path)) {
        say_not_started(state->socket + " is too long for a socket's address");
        return nullptr;
    }
    std::memcpy(where.sun_path, state->socket.c_str(), state->socket.size() + 1);
    state->listening = shell::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!state->listening || fchmod(state->listening.get(), S_IRUSR | S_IWUSR) != 0
        || bind(state->listening.get(), reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0
        || listen(state->listening.get(), SOMAXCONN) != 0) {
        int failure = errno;
        say_not_started("cannot listen at " + state->socket + ": " + g_strerror(failure));
        return nullptr;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
        say_not_started(g_strerror(errno));
        return nullptr;
    }
    state->wake_read = shell::UniqueFd(wake[0]);
    state->wake_write = shell::UniqueFd(wake[1]);

    state->context.reset(g_main_context_new());
    state->loop.reset(g_main_loop_new(state->context.get(), FALSE));
    state->thread = std::thread([context = state->context.get(), loop = state->loop.get()] {
        // Connections made here answer in this thread's context.
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    state->relay = std::thread([relayed = state.get()] { relayed->run_relay(); });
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
