#pragma once

// Settings the program gives its own web processes through the environment,
// which WebKit hands on to every process it starts. Free of toolkit headers,
// for main.cpp.

typedef struct _GAppLaunchContext GAppLaunchContext;

namespace tessaly::shell::gtk {

// Sets each one the user has not set already. Called first thing in main(),
// while the program has no other thread.
void prepare_web_process_environment();

// Keeps the settings made here from another program started through the
// launch context, such as the desktop's browser.
void keep_web_process_settings_from(GAppLaunchContext* context);

}
