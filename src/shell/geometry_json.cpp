/*
 * Builds the JSON objects as nlohmann initialiser lists of key and value pairs; the monitor form
 * nests those of its position and size, and an empty optional becomes an explicit null.
 */
#include "shell/geometry_json.h"

namespace tessaly::shell {

nlohmann::json json_of(PhysicalPosition position)
{
    return { { "x", position.x }, { "y", position.y } };
}

nlohmann::json json_of(PhysicalSize size)
{
    return { { "width", size.width }, { "height", size.height } };
}

nlohmann::json json_of(const Monitor& monitor)
{
    return { { "name", monitor.name }, { "position", json_of(monitor.position) }, { "size", json_of(monitor.size) },
        { "scaleFactor", monitor.scale_factor } };
}

nlohmann::json json_of(const std::optional<Monitor>& monitor)
{
    return monitor ? json_of(*monitor) : nlohmann::json(nullptr);
}

}
