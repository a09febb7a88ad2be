#include "app/setup.h"

#include "dock/app_nap.h"
#include "dock/delegate_hooks.h"

namespace tessaly::app {

shell::Result<void> setup(shell::AppHandle app)
{
    dock::install(app);
    dock::disable_app_nap();
    return {};
}

}
