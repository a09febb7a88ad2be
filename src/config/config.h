#pragma once

// The application configuration: one fixed record, settled at build time and
// read-only for the whole run.

#include "shell/service_settings.h"
#include "shell/window_settings.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::config {

inline constexpr std::string_view product_name = "Tessaly";
inline constexpr std::string_view app_identifier = "app.tessaly.player";
inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view development_url = "http://localhost:3000/";
inline constexpr std::string_view about_page_scheme = "about-page";
inline constexpr std::string_view update_endpoint_path = "/api/desktop/{{target}}-{{arch}}/{{current_version}}";

struct Identity {
    std::string product_name;
    std::optional<std::string> version;
    std::string identifier;
};

struct Config {
    Identity identity;
    // Scheme and host, no trailing "/".
    std::string service_origin;
    // The service origin followed by "/", or the development server.
    std::string app_url;
    shell::WindowSettings main_window;
    shell::DeepLinkSettings deep_link;
    shell::UpdaterSettings updater;
    std::vector<std::string> bundle_icons;
    std::vector<std::string> associated_domains;
    shell::RgbaImage default_window_icon;
    // The same icon larger, as PNG files: 128 and 256 pixels square, the
    // artwork of the hicolor theme's icons.
    std::vector<std::string> larger_window_icons;
};

class ConfigError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Builds the record from the values compiled in. Throws ConfigError when one
// of them does not parse (the service origin, an address or the version).
Config build_config();

// The same record with another service origin and build kind, and for a
// development build the origin of a local update server (none: the service
// origin) and of a local app server (none: the development server);
// build_config() is this with the values compiled in and, in a development
// build only, the app origin from TESSALY_DEV_APP_ORIGIN.
Config build_config(std::string_view service_origin, bool development, std::string_view development_update_origin = {},
    std::string_view development_app_origin = {});

}
