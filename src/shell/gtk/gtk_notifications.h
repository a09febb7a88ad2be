#pragma once

// Web notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus, GDBus).

#include <string>
#include <vector>

namespace tessaly::shell::gtk {

class GtkWebWindow;

// Grants the origins ("scheme://host[:port]") notification permission on the
// default web context from the first page on, without asking. Call before
// the first web view exists.
void allow_notifications_from(std::vector<std::string> origins);

// Hands the window's notifications to its observer and from there to the
// desktop, and refuses every page's request for the permission.
void connect_notification_signals(GtkWebWindow&);

}
