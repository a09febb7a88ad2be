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

struct GBytesUnref {
    void operator()(GBytes* bytes) const
    {
        if (bytes)
            g_bytes_unref(bytes);
    }
};

using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GDBusNodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const
    {
        if (info)
            g_dbus_node_info_unref(info);
    }
};

using GDBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GDBusNodeInfoUnref>;

struct GMainContextUnref {
    void operator()(GMainContext* context) const
    {
        if (context)
            g_main_context_unref(context);
    }
};

using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextUnref>;

struct GMainLoopUnref {
    void operator()(GMainLoop* loop) const
    {
        if (loop)
            g_main_loop_unref(loop);
    }
};

using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopUnref>;

}
