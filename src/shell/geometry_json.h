#pragma once

// The JSON forms in which services hand geometry to pages:
//   position {"x": 10, "y": 20}, size {"width": 800, "height": 600},
//   monitor {"name": "...", "position": {...}, "size": {...}, "scaleFactor": 1.0}.

#include "shell/geometry.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace tessaly::shell {

nlohmann::json json_of(PhysicalPosition);
nlohmann::json json_of(PhysicalSize);
nlohmann::json json_of(const Monitor&);
// null when there is no monitor.
nlohmann::json json_of(const std::optional<Monitor>&);

}
