#include "shell/gtk/gtk_media_engine.h"

#include <gst/gst.h>

#include <algorithm>
#include <iostream>
#include <string_view>

namespace tessaly::shell::gtk {

namespace {

// Only ever passed by the program to itself.
constexpr std::string_view query_argument = "--tessaly-media-element-query";

std::vector<std::string> look_up_in_registry(const std::vector<std::string>& names)
{
    std::vector<std::string> present;
    // The same registry the web process plays from: the same plugin paths
    // and, once built, the same cache file.
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return present;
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

std::vector<std::string> available_media_elements(const std::vector<std::string>& names)
{
    // /proc/self/exe is this very program even when an update has moved its
    // file away since the start.
    std::vector<std::string> arguments { "/proc/self/exe", std::string(query_argument) };
    arguments.insert(arguments.end(), names.begin(), names.end());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Standard error stays the program's, so that whatever GStreamer says
    // about its plugins reaches the user as before.
    char* output = nullptr;
    int status = 0;
    bool ran = g_spawn_sync(
        nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &output, nullptr, &status, nullptr);
    std::string answer(output ? output : "");
    g_free(output);
    // Only a copy that could not be started is made up for here; one that
    // failed is GStreamer failing to start.
    if (!ran)
        return look_up_in_registry(names);
    if (!g_spawn_check_wait_status(status, nullptr))
        return {};

    std::vector<std::string> present;
    std::string_view rest(answer);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (std::find(names.begin(), names.end(), line) != names.end())
            present.emplace_back(line);
    }
    return present;
}

std::optional<int> answer_media_element_query(int argc, char** argv)
{
    if (argc < 2 || argv[1] != query_argument)
        return std::nullopt;
    std::vector<std::string> names(argv + 2, argv + argc);
    for (const auto& name : look_up_in_registry(names))
        std::cout << name << '\n';
    std::cout.flush();
    return std::cout ? 0 : 1;
}

}
