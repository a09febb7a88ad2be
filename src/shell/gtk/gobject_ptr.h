#pragma once

// Owning pointers for GLib objects.

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>

namespace tessaly::shell::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};

// Holds one reference to a GObject and drops it when destroyed.
template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return).
template<typename T>
GObjectPtr<T> adopt(T* object)
{
    return GObjectPtr<T>(object);
}

// Adds a reference of our own, for objects we only borrow.
template<typename T>
GObjectPtr<T> retain(T* object)
{
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

// Drops the one reference held to a GLib value that is not a GObject, with
// the type's own function.
template<typename T, void (*unref)(T*)>
struct GLibUnref {
    void operator()(T* value) const
    {
        if (value)
            unref(value);
    }
};

using GBytesPtr = std::unique_ptr<GBytes, GLibUnref<GBytes, g_bytes_unref>>;
using GDBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GLibUnref<GDBusNodeInfo, g_dbus_node_info_unref>>;
using GMainContextPtr = std::unique_ptr<GMainContext, GLibUnref<GMainContext, g_main_context_unref>>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, GLibUnref<GMainLoop, g_main_loop_unref>>;

}
