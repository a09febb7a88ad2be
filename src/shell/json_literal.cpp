/*
 * Makes the literal with the JSON library's serializer, whose error for malformed text becomes an
 * empty result.
 */
#include "shell/json_literal.h"

#include <nlohmann/json.hpp>

namespace tessaly::shell {

std::optional<std::string> json_string_literal(std::string_view text)
{
    try {
        return nlohmann::json(std::string(text)).dump();
    } catch (const nlohmann::json::type_error&) {
        // Raised for invalid UTF-8.
        return std::nullopt;
    }
}

}
