#include "shell/gtk/gtk_session_bus.h"

#include <glib.h>

namespace tessaly::shell::gtk {

bool session_bus_announced()
{
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    g_autofree char* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    return g_file_test(socket, G_FILE_TEST_EXISTS);
}

}
