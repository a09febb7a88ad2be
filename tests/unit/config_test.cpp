/*
 * Checks how `build_config` derives the settings from a service origin, a development flag and two
 * optional local origins, one for updates and one for the app page. The app URL, the update
 * endpoint and the associated domain are built from these, and `make_context` carries the result
 * over to the shell. Origins that break the rules end in a ConfigError. Development and release
 * builds are given the same overrides, because a release build must ignore them.
 */
#include "app/context.h"
#include "config/config.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(Config, IdentityAndServiceSettings)
{
    auto config = config::build_config("https://music.example.com", false);
    EXPECT_EQ(config.identity.product_name, "Tessaly");
    EXPECT_EQ(config.identity.version, "1.0.13");
    EXPECT_EQ(config.identity.identifier, "app.tessaly.player");
    // The origin is given without a trailing slash and the app URL gets one.
    EXPECT_EQ(config.app_url, "https://music.example.com/");
    EXPECT_EQ(config.deep_link.desktop_schemes, std::vector<std::string> { "tessaly" });
    // The double-brace placeholders must stay as they are; of the whole endpoint, the
    // configuration settles just the origin.
    EXPECT_EQ(config.updater.endpoints,
        std::vector<std::string> { "https://music.example.com/api/desktop/{{target}}-{{arch}}/{{current_version}}" });
    EXPECT_EQ(config.associated_domains, std::vector<std::string> { "applinks:music.example.com" });
    EXPECT_EQ(config.bundle_icons.size(), 5u);
    EXPECT_EQ(config.default_window_icon.width, 32u);
    EXPECT_EQ(config.default_window_icon.pixels.size(), 4096u);
}

TEST(Config, ADevelopmentBuildLoadsTheLocalServer)
{
    auto config = config::build_config("https://music.example.com", true);
    EXPECT_EQ(config.app_url, "http://localhost:3000/");
    // The window's address follows `app_url`, so a development flag that changed one and not the
    // other would fail here.
    EXPECT_EQ(config.main_window.url, "http://localhost:3000/");
    // Everything built from the origin stays on the origin.
    EXPECT_EQ(config.service_origin, "https://music.example.com");
}

TEST(Config, TheMainWindow)
{
    auto window = config::build_config("https://music.example.com", false).main_window;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "https://music.example.com/");
    EXPECT_EQ(window.title, "Tessaly");
    EXPECT_EQ(window.inner_size, (shell::LogicalSize { 1200, 800 }));
    // Asserted, because reading an empty optional on the next line would be undefined.
    ASSERT_TRUE(window.min_inner_size.has_value());
    EXPECT_EQ(*window.min_inner_size, (shell::LogicalSize { 360, 640 }));
    EXPECT_FALSE(window.max_inner_size.has_value());
    EXPECT_FALSE(window.center);
    EXPECT_EQ(window.title_bar_style, shell::TitleBarStyle::Overlay);
    EXPECT_TRUE(window.hidden_title);
    // Joined with &&, so each flag must be true; the negated || further down demands that each of
    // its flags is false. A failure does not say which flag it was.
    EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
    EXPECT_TRUE(window.decorations && window.shadow && window.visible && window.focused);
    EXPECT_FALSE(window.fullscreen || window.maximized || window.transparent || window.always_on_top);
    EXPECT_FALSE(window.zoom_hotkeys_enabled);
    EXPECT_FALSE(window.incognito);
    EXPECT_EQ(window.autoplay, shell::MediaAutoplay::Allowed);
}

TEST(Config, ContextCarriesThePackageTheWindowAndTheServiceSettings)
{
    auto config = config::build_config("https://music.example.com", false);
    auto context = app::make_context(config);
    EXPECT_EQ(context.package.name, "Tessaly");
    EXPECT_EQ(context.package.version, "1.0.13");
    EXPECT_EQ(context.package.identifier, "app.tessaly.player");
    // Stops the test before `windows[0]` could reach into an empty list.
    ASSERT_EQ(context.windows.size(), 1u);
    EXPECT_EQ(context.windows[0].label, "main");
    EXPECT_EQ(context.deep_link.desktop_schemes, std::vector<std::string> { "tessaly" });
    EXPECT_EQ(context.updater.endpoints, config.updater.endpoints);
    EXPECT_EQ(context.updater.pubkey, config.updater.pubkey);
    EXPECT_FALSE(context.updater.insecure_transport);
    EXPECT_TRUE(context.persistent_website_data);
    EXPECT_TRUE(context.check_media_support);
}

TEST(Config, AServiceOriginThatIsNotAnHttpsOriginDoesNotBuild)
{
    // In turn: nothing at all, no scheme, plain http, a trailing slash, a path, no host, and a
    // query. The slash matters because the derived URLs put their own after the origin, and a
    // second one would end up in every path.
    for (const char* origin : { "", "music.example.com", "http://music.example.com", "https://music.example.com/",
             "https://music.example.com/app", "https://", "https://music.example.com?x=1" })
        EXPECT_THROW(config::build_config(origin, false), config::ConfigError) << origin;
}

TEST(Config, ADevelopmentBuildMayAskALocalServerForUpdates)
{
    // The third argument replaces the origin of the update endpoint alone. Plain http to this
    // local address also turns on `insecure_transport`, without which the context would describe
    // an https-only updater.
    auto local = config::build_config("https://music.example.com", true, "http://127.0.0.1:3001");
    EXPECT_EQ(local.updater.endpoints,
        std::vector<std::string> { "http://127.0.0.1:3001/api/desktop/{{target}}-{{arch}}/{{current_version}}" });
    EXPECT_TRUE(app::make_context(local).updater.insecure_transport);
    // Everything else stays on the service origin.
    EXPECT_EQ(local.associated_domains, std::vector<std::string> { "applinks:music.example.com" });

    // A local https server needs no exception, so the flag follows the scheme and not the mere
    // presence of an override.
    auto secure = config::build_config("https://music.example.com", true, "https://localhost:3443");
    EXPECT_EQ(
        secure.updater.endpoints[0], "https://localhost:3443/api/desktop/{{target}}-{{arch}}/{{current_version}}");
    EXPECT_FALSE(app::make_context(secure).updater.insecure_transport);

    // A release build never takes it.
    auto release = config::build_config("https://music.example.com", false, "http://127.0.0.1:3001");
    EXPECT_EQ(
        release.updater.endpoints[0], "https://music.example.com/api/desktop/{{target}}-{{arch}}/{{current_version}}");
    EXPECT_FALSE(app::make_context(release).updater.insecure_transport);

    // Plain http to a host that is not local is refused, as are another scheme, a trailing slash,
    // a path and a missing scheme.
    for (const char* origin : { "http://updates.example.com", "ftp://127.0.0.1", "http://127.0.0.1:3001/",
             "http://127.0.0.1:3001/api", "127.0.0.1:3001" })
        EXPECT_THROW(config::build_config("https://music.example.com", true, origin), config::ConfigError) << origin;
}

TEST(Config, ADevelopmentBuildMayLoadTheAppFromAnotherLocalServer)
{
    // The empty third argument leaves the update origin unset, so the fourth, the app's origin, is
    // tested by itself.
    auto local = config::build_config("https://music.example.com", true, {}, "https://localhost:3443");
    EXPECT_EQ(local.app_url, "https://localhost:3443/");
    EXPECT_EQ(local.main_window.url, "https://localhost:3443/");
    // The update endpoint stays where it was.
    EXPECT_EQ(
        local.updater.endpoints[0], "https://music.example.com/api/desktop/{{target}}-{{arch}}/{{current_version}}");

    auto release = config::build_config("https://music.example.com", false, {}, "https://localhost:3443");
    EXPECT_EQ(release.app_url, "https://music.example.com/");

    // The first entry is a proper https origin and still fails, because it is not local; the
    // others break the form of an origin.
    for (const char* origin : { "https://music.example.org", "ftp://127.0.0.1", "https://localhost:3443/",
             "https://localhost:3443/app", "localhost:3443" })
        EXPECT_THROW(config::build_config("https://music.example.com", true, {}, origin), config::ConfigError)
            << origin;
}

TEST(Config, TheCompiledInRecordBuilds)
{
    // Without arguments `build_config` uses its defaults, which the tests above replace, so a bad
    // default would throw here.
    EXPECT_NO_THROW(config::build_config());
}

}
}
