#include "shell/gtk/gtk_session_bus.h"

namespace tessaly::shell::gtk {

namespace {

bool desktop_announces_session_bus()
{
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    g_autofree char* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    return g_file_test(socket, G_FILE_TEST_EXISTS);
}

// Asked once, at the first connection: the program later points its web
// processes' environment at a bus of its own (gtk_engine_bus.h).
bool session_bus_announced()
{
    static const bool announced = desktop_announces_session_bus();
    return announced;
}

}

GObjectPtr<GDBusConnection> connect_session_bus()
{
    if (!session_bus_announced())
        return {};
    return adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
}

}
