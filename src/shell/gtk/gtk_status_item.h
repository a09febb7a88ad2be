#pragma once

// The application's icon in the panel as a StatusNotifierItem on the session
// bus, with its menu over com.canonical.dbusmenu (libdbusmenu-glib).

#include "shell/status_item.h"

#include <memory>

namespace tessaly::shell::gtk {

// Nothing when there is no session bus to reach.
std::unique_ptr<StatusItemExport> export_status_item(
    const StatusItemIdentity&, const StatusItemContent&, StatusItemDelegate&);

}
