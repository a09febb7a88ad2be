/*
 * Serves the embedded icon or page by the request's address, with the version held in the handler
 * for later requests.
 */
#include "menu/about_page.h"

#include "resources/embedded.h"

#include <utility>

namespace tessaly::menu {

namespace {

constexpr std::string_view version_placeholder = "{{VERSION}}";

// The search resumes after each placeholder in the source, so inserted values are not searched
// again. For "v{{VERSION}}." and "1.2", start moves from 0 to 12 and the result is "v1.2.". The
// placeholder must not be empty, or start would never advance.
std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view value)
{
    std::string out;
    std::size_t start = 0;
    for (auto found = text.find(placeholder); found != std::string_view::npos; found = text.find(placeholder, start)) {
        out.append(text.substr(start, found - start));
        out.append(value);
        start = found + placeholder.size();
    }
    out.append(text.substr(start));
    return out;
}

}

shell::UriSchemeResponse serve_about_page(
    const shell::UriSchemeRequest& request, const std::optional<std::string>& version)
{
    if (request.uri.find("icon.png") != std::string::npos)
        return { 200, { { "Content-Type", "image/png" } }, std::string(resources::about_icon()) };
    return { 200, { { "Content-Type", "text/html" } },
        replace_all(resources::about_page(), version_placeholder, version.value_or("")) };
}

shell::UriSchemeHandler about_page_handler(std::optional<std::string> version)
{
    return [version = std::move(version)](
               const shell::UriSchemeRequest& request) { return serve_about_page(request, version); };
}

}
