/*
 * Handles page calls to open a URL or reveal a file, and supplies the page script for link
 * interception. An open_url call has its arguments read, then its URL tested against the call's
 * scope, and is passed to the app only after both succeed. A failed app call rejects the invoke
 * with the app's own message, and success resolves it with null.
 */
#include "shell/opener_service.h"

#include "resources/embedded.h"
#include "shell/arguments.h"
#include "shell/glob.h"
#include "text/display_text.h"

#include <algorithm>

namespace tessaly::shell {

namespace {

// An entry without a string "url" is passed over, so an empty list matches nothing and an empty
// allow list refuses every URL.
bool matches(const std::vector<nlohmann::json>& values, const std::string& url)
{
    return std::any_of(values.begin(), values.end(), [&](const nlohmann::json& value) {
        auto pattern = value.find("url");
        return pattern != value.end() && pattern->is_string() && glob_match(pattern->get<std::string>(), url);
    });
}

// The loop has no step of its own: next_utf8 moves i past each character it decodes.
bool has_control_character(std::string_view url)
{
    std::size_t i = 0;
    while (i < url.size()) {
        if (text::is_control_character(text::next_utf8(url, i)))
            return true;
    }
    return false;
}

}

// A denied pattern wins over an allowed one, whatever their order in the scope.
bool scope_allows_url(const Scope& scope, const std::string& url, bool names_application)
{
    // A line break or an escape sequence has no place in an address, and a
    // NUL would cut it short on its way to the desktop.
    return !names_application && !has_control_character(url) && matches(scope.allow, url) && !matches(scope.deny, url);
}

std::vector<std::string> OpenerService::page_scripts() const
{
    return { std::string(resources::link_interception_script()) };
}

bool OpenerService::handle_call(AppHandle app, std::string_view operation, Invoke& invoke)
{
    Arguments arguments(invoke, operation);
    if (operation == "open_url") {
        auto url = arguments.required<std::string>("url");
        auto with = arguments.optional<std::string>("with");
        // This must come before *url is read, which is empty after a failure. The operation is
        // known, so the answer is still true.
        if (arguments.failed())
            return true;
        if (!scope_allows_url(invoke.scope, *url, with.has_value())) {
            invoke.reject("Not allowed to open url " + *url + (with ? " with " + *with : ""));
            return true;
        }
        if (auto opened = app.open_url(*url); !opened) {
            invoke.reject(opened.error().message());
            return true;
        }
        invoke.resolve(nullptr);
        return true;
    }
    if (operation == "reveal_item") {
        auto path = arguments.required<std::string>("path");
        if (!path)
            return true;
        if (auto revealed = app.reveal_path(*path); !revealed) {
            invoke.reject(revealed.error().message());
            return true;
        }
        invoke.resolve(nullptr);
        return true;
    }
    return false;
}

}
