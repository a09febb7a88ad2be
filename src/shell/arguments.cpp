/*
 * Words the errors for arguments of the wrong JSON type and opens readers on nested objects. A
 * nested reader shares its parent's call record, so a failure in either one stops both from
 * reading and only the first error is sent.
 */
#include "shell/arguments.h"

#include <cmath>
#include <sstream>

namespace tessaly::shell {

namespace {

std::string format_float(double value)
{
    // Whole values below 1e16 keep one decimal, so 2.0 reads "2.0" and not like an integer; 1.5
    // and 1e20 take the JSON form.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16) {
        std::ostringstream text;
        text.precision(1);
        text << std::fixed << value;
        return text.str();
    }
    return nlohmann::json(value).dump();
}

}

std::string describe_json_value(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
        return "floating point `" + format_float(value.get<double>()) + "`";
    case nlohmann::json::value_t::string:
        // A plain dump throws on invalid UTF-8; with `replace` the bad bytes become replacement
        // characters and the error can still be reported.
        return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    default:
        return "unexpected value";
    }
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected)
{
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

Arguments Arguments::nested(std::string_view key)
{
    // Static because the returned reader keeps only a pointer to the object it reads, which must
    // outlive this function.
    static const nlohmann::json empty = nlohmann::json::object();
    auto found = failed() ? m_object->end() : m_object->find(key);
    if (found == m_object->end() || found->is_null())
        return Arguments(m_call, &empty, path(key) + ".");
    if (!found->is_object()) {
        fail(key, invalid_type(*found, "a map"));
        return Arguments(m_call, &empty, path(key) + ".");
    }
    return Arguments(m_call, &*found, path(key) + ".");
}

}
