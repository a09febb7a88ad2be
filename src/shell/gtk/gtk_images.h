#pragma once

// Pictures in the toolkit's form.

#include "shell/gtk/gobject_ptr.h"
#include "shell/window_settings.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

namespace tessaly::shell::gtk {

// The image of a PNG file; null when the bytes are not one.
GObjectPtr<GdkPixbuf> decode_png(std::string_view png);

// The pixels as an image with an alpha channel.
GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage&);

}
