#pragma once

// The flows' way to the program's updater service.

#include "update/flows.h"

namespace tessaly::update {

UpdateSource& program_update_source();

}
