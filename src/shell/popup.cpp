#include "shell/popup.h"

#include "shell/json_literal.h"

namespace tessaly::shell {

std::string gated_for_popups(std::string_view script, const std::optional<std::string>& origin)
{
    if (!origin)
        return std::string(script);
    // At the document's start, before any script of the page, the opener is
    // set or not, and the origin is the document's own. An origin that is no
    // valid text compares equal to none.
    auto literal = json_string_literal(*origin).value_or("\"\"");
    return "if (window.opener === null || window.location.origin === " + literal + ") {\n" + std::string(script)
        + "\n}\n";
}

}
