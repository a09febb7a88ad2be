/*
 * Turns the compiled-in values into one Config record, checking addresses, version and icon as it
 * goes. The overload without arguments gathers those values and, in a development build, one
 * environment variable; the other overload does the work. The app address is settled before the
 * window settings, which copy it. A failed check throws ConfigError, so a caller gets a finished
 * record or none.
 */
#include "config/config.h"

#include "config/build_settings.h"
#include "resources/embedded.h"
#include "semver/version.h"
#include "shell/url.h"

#include <cstdlib>

namespace tessaly::config {

namespace {

// Turns a failed parse into a ConfigError that carries `what` and the parser's message. Some
// callers want only this check and drop the returned Url.
shell::Url parse_url(std::string_view text, std::string_view what)
{
    auto url = shell::Url::parse(text);
    if (!url)
        throw ConfigError("invalid " + std::string(what) + ": " + url.error().message());
    return url.value();
}

// The origin of a development build's local server (`what` names it: "app
// origin", "update origin"): http or https on this machine, without a path.
shell::Url parse_local_origin(std::string_view origin, std::string_view what)
{
    auto local = parse_url(origin, "development " + std::string(what));
    bool loopback = local.host == "127.0.0.1" || local.host == "localhost";
    // A bare origin and one with a final slash both parse to the path "/", so the raw text is
    // looked at too. Callers append text that begins with "/", and a slash left here would be
    // doubled. Any port is accepted.
    if ((local.scheme != "http" && local.scheme != "https") || !loopback || local.path != "/" || local.query
        || local.fragment || origin.ends_with("/"))
        throw ConfigError("the development " + std::string(what)
            + " must be an http or https origin on this machine: " + std::string(origin));
    return local;
}

shell::WindowSettings main_window_settings(const std::string& app_url)
{
    shell::WindowSettings window;
    window.label = std::string(main_window_label);
    window.url = app_url;
    window.title = std::string(product_name);
    window.inner_size = { 1200, 800 };
    window.min_inner_size = shell::LogicalSize { 360, 640 };
    window.title_bar_style = shell::TitleBarStyle::Overlay;
    window.hidden_title = true;
    window.zoom_hotkeys_enabled = false;
    window.allow_link_preview = true;
    window.incognito = false;
    // A music app starts the next track, resumes after a restart and answers
    // the desktop's media keys without a click in its page.
    window.autoplay = shell::MediaAutoplay::Allowed;
    return window;
}

}

Config build_config()
{
    // A development build may be pointed at another local server, so that a
    // test can serve the app over TLS with a certificate of its own.
    const char* app_origin = build::development ? std::getenv("TESSALY_DEV_APP_ORIGIN") : nullptr;
    // getenv gives null for an unset variable, and a string_view must not be built from null; the
    // empty view stands for "none".
    return build_config(build::service_origin, build::development, build::development_update_origin,
        app_origin ? std::string_view(app_origin) : std::string_view());
}

Config build_config(std::string_view service_origin, bool development, std::string_view development_update_origin,
    std::string_view development_app_origin)
{
    auto origin = parse_url(service_origin, "service origin");
    if (origin.scheme != "https" || origin.path != "/" || origin.query || origin.fragment
        || service_origin.ends_with("/"))
        throw ConfigError("the service origin must be an https origin without a path: " + std::string(service_origin));

    Config config;
    config.identity = { std::string(product_name), std::string(build::version), std::string(app_identifier) };
    // Parsed only as a check: the identity keeps the version text exactly as compiled in.
    if (auto version = semver::Version::parse(build::version); !version)
        throw ConfigError("invalid version: " + version.error().message());

    config.service_origin = std::string(service_origin);
    config.app_url = development ? std::string(development_url) : config.service_origin + "/";
    if (development && !development_app_origin.empty()) {
        // Called for its exception alone; the address is then built from the text as given, which
        // the check has shown to lack a final slash.
        parse_local_origin(development_app_origin, "app origin");
        config.app_url = std::string(development_app_origin) + "/";
    }
    parse_url(config.app_url, "app address");
    parse_url(development_url, "development address");

    config.main_window = main_window_settings(config.app_url);
    config.deep_link.desktop_schemes = { "tessaly" };
    auto update_origin = config.service_origin;
    if (development && !development_update_origin.empty()) {
        auto local = parse_local_origin(development_update_origin, "update origin");
        update_origin = std::string(development_update_origin);
        // Plain http is let through only for a local update server that itself uses http; in the
        // other cases the setting keeps its default.
        config.updater.insecure_transport = local.scheme == "http";
    }
    // The origin has no final slash and the path begins with one, so they join cleanly. The
    // {{...}} placeholders stay in the text unfilled here.
    config.updater.endpoints = { update_origin + std::string(update_endpoint_path) };
    config.updater.pubkey = std::string(build::updater_pubkey);
    config.bundle_icons
        = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" };
    config.associated_domains = { "applinks:" + origin.host };

    auto icon = resources::default_window_icon();
    config.default_window_icon = { 32, 32, std::string(icon) };
    // Raw pixels of four bytes each: 32 * 32 * 4 = 4096 bytes. Another length would not match the
    // width and height stored beside them.
    if (config.default_window_icon.pixels.size() != 32 * 32 * 4)
        throw ConfigError("the default window icon is not a 32 by 32 RGBA image");
    config.larger_window_icons = { std::string(resources::about_icon()), std::string(resources::icon_256()) };
    return config;
}

}
