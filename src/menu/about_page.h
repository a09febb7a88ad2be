#pragma once

// The about-page scheme: serves the About page and the application icon to
// the About window's web view.

#include "shell/uri_scheme.h"

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::menu {

// Any address whose text holds "icon.png" anywhere, its query included, gets
// the icon as "image/png"; every other address gets the page as "text/html",
// with the version written in (nothing without one). Always status 200.
shell::UriSchemeResponse serve_about_page(const shell::UriSchemeRequest&, const std::optional<std::string>& version);

// The scheme's handler for the builder.
shell::UriSchemeHandler about_page_handler(std::optional<std::string> version);

}
