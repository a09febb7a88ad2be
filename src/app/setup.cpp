#include "app/setup.h"

#include "app/deep_link.h"

namespace tessaly::app {

shell::Result<void> setup(shell::AppHandle app)
{
    record_launch_deep_link(app);
    return {};
}

}
