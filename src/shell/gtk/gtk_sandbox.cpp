#include "shell/gtk/gtk_sandbox.h"

#include <glib.h>

#include <iostream>

namespace tessaly::shell::gtk {

std::optional<std::string> sandbox_unavailable()
{
    g_autofree char* bwrap = g_find_program_in_path("bwrap");
    if (!bwrap)
        return "bubblewrap (bwrap) is not installed";
    g_autofree char* dbus_proxy = g_find_program_in_path("xdg-dbus-proxy");
    if (!dbus_proxy)
        return "xdg-dbus-proxy is not installed";
    // The namespaces WebKit asks bubblewrap for. Without user namespaces
    // (turned off by the kernel, a container, or a setuid-less bwrap) every
    // web process would fail to start, and the page would crash in a loop.
    const char* argv[] = { bwrap, "--ro-bind", "/", "/", "--unshare-user", "--unshare-pid", "--unshare-ipc",
        "--unshare-uts", "--unshare-net", "--", "/bin/true", nullptr };
    g_autofree char* error_output = nullptr;
    g_autoptr(GError) error = nullptr;
    int status = 0;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
            &error_output, &status, &error))
        return std::string("bubblewrap cannot be run: ") + (error ? error->message : "unknown error");
    if (!g_spawn_check_wait_status(status, nullptr)) {
        std::string why = error_output ? g_strstrip(error_output) : "";
        for (char& c : why) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        return "bubblewrap cannot make namespaces here" + (why.empty() ? std::string() : ": " + why);
    }
    return std::nullopt;
}

void enable_web_process_sandbox(WebKitWebContext* context)
{
    if (auto why = sandbox_unavailable()) {
        std::cerr << "Tessaly: pages run without the web process sandbox: " << *why << std::endl;
        return;
    }
    webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}
