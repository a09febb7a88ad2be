/*
 * Decides what a page may call, from its window and its address. AccessRules::check handles
 * service operations: it classifies the address, builds a "service|operation" key, and lets the
 * call through only when the key is in the granted table and the caller matches the one grant
 * entry. The program's own commands go through commands_allowed, which shares classify_origin but
 * uses no table. Nothing changes once the rules are built, so an answer depends only on the call
 * and the addresses given at construction.
 */
#include "web/access_rules.h"

#include "config/config.h"
#include "shell/glob.h"
#include "shell/url.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace tessaly::web {

namespace {

// The address the window shell would serve packaged content from. This
// program packages no pages, but the rule stands for whatever might.
constexpr std::string_view packaged_content_scheme = "tessaly-asset";
constexpr std::string_view packaged_content_host = "localhost";

// Whom a grant covers: the origin must be equal, and at least one window or webview pattern must
// match. An empty pattern list matches nothing, not everything. The patterns are views, so their
// text must outlive the entry.
struct GrantEntry {
    Origin origin;
    std::vector<std::string_view> window_patterns;
    std::vector<std::string_view> webview_patterns;
};

// The operations granted to local pages of the main window, by service.
// clang-format off
constexpr std::array granted = {
    // Application information: the two listener operations exist only as grants.
    "app|bundle_type", "app|identifier", "app|name", "app|register_listener", "app|remove_listener",
    "app|shell_version", "app|version",
    "deep-link|get_current",
    "dialog|ask", "dialog|confirm", "dialog|message", "dialog|open", "dialog|save",
    "event|emit", "event|emit_to", "event|listen", "event|unlisten",
    "image|from_bytes", "image|from_path", "image|new", "image|rgba", "image|size",
    "menu|append", "menu|create_default", "menu|get", "menu|insert", "menu|is_checked", "menu|is_enabled",
    "menu|items", "menu|new", "menu|popup", "menu|prepend", "menu|remove", "menu|remove_at",
    "menu|set_accelerator", "menu|set_as_app_menu", "menu|set_as_help_menu", "menu|set_as_window_menu",
    "menu|set_as_windows_menu", "menu|set_checked", "menu|set_enabled", "menu|set_icon", "menu|set_text",
    "menu|text",
    "opener|open_url", "opener|reveal_item",
    "path|basename", "path|dirname", "path|extname", "path|is_absolute", "path|join", "path|normalize",
    "path|resolve", "path|resolve_directory",
    "resources|close",
    // Status-bar icons: granted, though the program has no such service.
    "tray|get_by_id", "tray|new", "tray|remove_by_id", "tray|set_icon", "tray|set_icon_as_template",
    "tray|set_menu", "tray|set_show_menu_on_left_click", "tray|set_temp_dir_path", "tray|set_title",
    "tray|set_tooltip", "tray|set_visible",
    "updater|check", "updater|download", "updater|download_and_install", "updater|install",
    "webview|get_all", "webview|position", "webview|size", "webview|toggle_devtools",
    "window-state|filename", "window-state|restore", "window-state|save",
    "window|available_monitors", "window|current_monitor", "window|cursor_position", "window|get_all",
    "window|inner_position", "window|inner_size", "window|is_always_on_top", "window|is_closable",
    "window|is_decorated", "window|is_enabled", "window|is_focused", "window|is_fullscreen",
    "window|is_maximizable", "window|is_maximized", "window|is_minimizable", "window|is_minimized",
    "window|is_resizable", "window|is_visible", "window|monitor_from_point", "window|outer_position",
    "window|outer_size", "window|primary_monitor", "window|scale_factor", "window|set_title",
    "window|start_dragging", "window|theme", "window|title", "window|toggle_maximize",
};
// clang-format on

std::string operation_key(std::string_view service, std::string_view operation)
{
    // The key must have exactly the form of the table's entries: "opener" and "open_url" give
    // "opener|open_url".
    std::string key(service);
    key += '|';
    key += operation;
    return key;
}

class AccessRules final : public shell::AccessControl {
public:
    // One entry serves every granted operation. Its webview list is empty, so the window label
    // alone decides once the origin is local.
    AccessRules(std::string app_url, std::vector<std::string> custom_schemes)
        : m_app_url(std::move(app_url))
        , m_custom_schemes(std::move(custom_schemes))
        , m_grant_entry { Origin::Local, { config::main_window_label }, {} }
    {
        // These patterns are only handed on with a decision about an opener call; check itself
        // never looks at the URL to be opened.
        m_opener_scope.allow = { { { "url", "mailto:*" } }, { { "url", "tel:*" } }, { { "url", "http://*" } },
            { { "url", "https://*" } } };
    }

    // A decision without a refusal is a grant. The command text serves only the message, which is
    // the same for an unknown operation and for a caller that does not match, so a page cannot
    // tell the two apart.
    shell::AccessDecision check(std::string_view service, std::string_view operation, std::string_view command,
        const shell::CallSource& source) const override
    {
        shell::AccessDecision decision;
        const auto origin = classify_origin(source.url, m_app_url, m_custom_schemes);
        const auto key = operation_key(service, operation);

        // No operation is denied; the deny table is consulted first all the same.
        if (find(m_denied, key, origin, source)) {
            decision.refusal = refusal(command);
            return decision;
        }
        const auto& operations = granted_operations();
        // The binary search relies on granted_operations being sorted by the same string_view
        // order. For example, "updater|check" from a local page in a pop-up is found here, but is
        // still refused because the pop-up's label does not match the entry.
        if (!std::binary_search(operations.begin(), operations.end(), std::string_view(key))
            || !matches(m_grant_entry, origin, source)) {
            decision.refusal = refusal(command);
            return decision;
        }
        // For other services the scope keeps its default value.
        if (service == "opener")
            decision.scope = m_opener_scope;
        return decision;
    }

private:
    static std::string refusal(std::string_view command)
    {
        return "Command " + std::string(command) + " not allowed by ACL";
    }

    static bool matches(const GrantEntry& entry, Origin origin, const shell::CallSource& source)
    {
        // Tested before any label, so a remote page gets no grant even inside the main window.
        if (entry.origin != origin)
            return false;
        auto any = [](const std::vector<std::string_view>& patterns, std::string_view label) {
            return std::any_of(patterns.begin(), patterns.end(),
                [label](std::string_view pattern) { return shell::glob_match(pattern, label); });
        };
        return any(entry.webview_patterns, source.webview_label) || any(entry.window_patterns, source.window_label);
    }

    // A row counts only when both its key and its entry match, so one key may have several rows
    // for different callers. An empty table finds nothing.
    static bool find(const std::vector<std::pair<std::string, GrantEntry>>& table, const std::string& key,
        Origin origin, const shell::CallSource& source)
    {
        return std::any_of(table.begin(), table.end(),
            [&](const auto& row) { return row.first == key && matches(row.second, origin, source); });
    }

    std::string m_app_url;
    std::vector<std::string> m_custom_schemes;
    GrantEntry m_grant_entry;
    std::vector<std::pair<std::string, GrantEntry>> m_denied;
    shell::Scope m_opener_scope;
};

}

Origin classify_origin(
    std::string_view page_url, std::string_view app_url, const std::vector<std::string>& custom_schemes)
{
    // An address that does not parse gets the lesser rights.
    auto page = shell::Url::parse(page_url);
    if (!page)
        return Origin::Remote;
    const auto& url = page.value();
    if (url.scheme == packaged_content_scheme && url.host == packaged_content_host)
        return Origin::Local;
    // If the app address does not parse, no page is local by way of it, but the custom schemes
    // below still count. Scheme, host and port must all be equal, so a subdomain of the app's host
    // is remote.
    if (auto app = shell::Url::parse(app_url)) {
        if (url.scheme == app.value().scheme && url.host == app.value().host
            && url.port_or_default() == app.value().port_or_default())
            return Origin::Local;
    }
    // The comparison is exact, so the schemes must be given in the spelling that Url::parse
    // yields. Host and path play no part.
    if (std::find(custom_schemes.begin(), custom_schemes.end(), url.scheme) != custom_schemes.end())
        return Origin::Local;
    return Origin::Remote;
}

bool commands_allowed(std::string_view window_label, std::string_view page_url, std::string_view app_url,
    const std::vector<std::string>& custom_schemes)
{
    // The label is tested first, so for the main window the page's address is not examined at all.
    return window_label == config::main_window_label
        || classify_origin(page_url, app_url, custom_schemes) == Origin::Local;
}

const std::vector<std::string_view>& granted_operations()
{
    // Built once, on the first call, and safe if threads race to it. Sorting here lets an entry
    // stand anywhere in the table without breaking the binary search. The order is by character:
    // '-' comes before '|', so "window-state|save" precedes "window|title". The views point at
    // string literals and stay valid for the whole run.
    static const std::vector<std::string_view> operations = [] {
        std::vector<std::string_view> sorted(granted.begin(), granted.end());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }();
    return operations;
}

std::shared_ptr<const shell::AccessControl> make_access_rules(
    std::string app_url, std::vector<std::string> custom_schemes)
{
    return std::make_shared<AccessRules>(std::move(app_url), std::move(custom_schemes));
}

}
