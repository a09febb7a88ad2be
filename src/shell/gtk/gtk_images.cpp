/*
 * Turns PNG bytes or raw RGBA pixels into images the caller holds a reference to, and gives null
 * for input that does not fit.
 */
#include "shell/gtk/gtk_images.h"

namespace tessaly::shell::gtk {

GObjectPtr<GdkPixbuf> decode_png(std::string_view png)
{
    auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader)
        return nullptr;
    bool written
        = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    // Closed in every case: a loader left open warns when it goes.
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!written || !closed || !pixbuf)
        return nullptr;
    // The loader owns the image it hands out, so a reference is taken before the loader goes.
    return retain(pixbuf);
}

GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage& image)
{
    // The buffer must match exactly: 2 by 3 pixels need 24 bytes.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t { image.width } * image.height * 4)
        return nullptr;
    auto bytes = GBytesPtr(g_bytes_new(image.pixels.data(), image.pixels.size()));
    return adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

}
