/*
 * Wraps a link in a script that raises a window event.
 */
#include "app/deep_link.h"

#include "shell/json_literal.h"

namespace tessaly::app {

std::string deep_link_event_script(std::string_view link)
{
    // Without a literal, url is an empty string.
    auto literal = shell::json_string_literal(link).value_or("\"\"");
    return "window.dispatchEvent(new CustomEvent('deep-link', { detail: { url: " + literal + " } }))";
}

}
