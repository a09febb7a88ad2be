#include "shell/gtk/gtk_media_engine.h"

#include <gst/gst.h>

namespace tessaly::shell::gtk {

std::vector<std::string> available_media_elements(const std::vector<std::string>& names)
{
    std::vector<std::string> present;
    GError* error = nullptr;
    // The same registry the web process plays from: the same plugin paths
    // and, once built, the same cache file.
    if (!gst_init_check(nullptr, nullptr, &error)) {
        g_clear_error(&error);
        return present;
    }
    GstRegistry* registry = gst_registry_get();
    for (const auto& name : names) {
        GstPluginFeature* feature = gst_registry_lookup_feature(registry, name.c_str());
        if (!feature)
            continue;
        if (GST_IS_ELEMENT_FACTORY(feature))
            present.push_back(name);
        gst_object_unref(feature);
    }
    return present;
}

}
