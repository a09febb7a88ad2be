#include "app/setup.h"

#include "update/flows.h"

namespace tessaly::app {

shell::Result<void> setup(shell::AppHandle app)
{
    update::start_update_timer(app);
    return {};
}

}
