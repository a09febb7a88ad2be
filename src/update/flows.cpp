#include "update/flows.h"

namespace tessaly::update {

void check_for_updates(shell::AppHandle)
{
    // The interactive check arrives with the updater and its dialogs; until
    // then there is nothing to check against.
}

}
