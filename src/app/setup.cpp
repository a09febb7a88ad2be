#include "app/setup.h"

#include "app/deep_link.h"
#include "update/flows.h"

namespace tessaly::app {

shell::Result<void> setup(shell::AppHandle app)
{
    update::start_update_timer(app);
    record_launch_deep_link(app);
    return {};
}

}
