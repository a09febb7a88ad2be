#include "app/setup.h"

namespace tessaly::app {

shell::Result<void> setup(shell::AppHandle)
{
    return {};
}

}
