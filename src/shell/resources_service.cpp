/*
 * Answers the page's close call by dropping the object from the resource table, after a strict
 * check that the id is a 32-bit unsigned number.
 */
#include "shell/resources_service.h"

#include <limits>

namespace tessaly::shell {

std::optional<std::uint32_t> u32_argument(Arguments& arguments, std::string_view key)
{
    auto value = arguments.required<nlohmann::json>(key);
    if (!value)
        return std::nullopt;
    // 4294967295 passes; 4294967296 and -1 are reported as invalid values, 1.5 and "7" as an
    // invalid type.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    if (value->is_number_integer())
        arguments.fail(key, "invalid value: " + describe_json_value(*value) + ", expected u32");
    else
        arguments.fail(key, invalid_type(*value, "u32"));
    return std::nullopt;
}

bool ResourcesService::handle_call(AppHandle app, std::string_view operation, Invoke& invoke)
{
    if (operation != "close")
        return false;
    Arguments arguments(invoke, operation);
    auto id = u32_argument(arguments, "rid");
    // The call has been rejected by now; returning false would instead mean that the operation is
    // unknown.
    if (!id)
        return true;
    app.resources().release(*id);
    invoke.resolve(nullptr);
    return true;
}

}
