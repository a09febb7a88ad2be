#include "shell/gtk/gtk_web_process_environment.h"

#include <gio/gio.h>

#include <array>
#include <cstdlib>

namespace tessaly::shell::gtk {

namespace {

struct Setting {
    const char* name;
    const char* value;
};

// GStreamer's buffers from the system allocator rather than WebKit's own:
// measured with bench/playback.py, playback then costs the web process
// less CPU (the allocator's periodic scavenging leaves its main thread).
constexpr std::array<Setting, 1> settings { { { "WEBKIT_GST_DISABLE_FAST_MALLOC", "1" } } };

// The settings this process made itself, not the user's.
std::array<bool, settings.size()> made {};

}

void prepare_web_process_environment()
{
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (std::getenv(settings[i].name))
            continue;
        made[i] = setenv(settings[i].name, settings[i].value, 0) == 0;
    }
}

void keep_web_process_settings_from(GAppLaunchContext* context)
{
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (made[i])
            g_app_launch_context_unsetenv(context, settings[i].name);
    }
}

}
