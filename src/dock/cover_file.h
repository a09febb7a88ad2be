#pragma once

// The current track's cover as a local image file: the copy fetched once for
// the desktop's media controls, for whatever else shows the track (the mini
// player). Nothing while the cover is being fetched, when it could not be
// fetched, or when the track has none.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::dock {

// The process-wide cover, replaced as a whole. Safe from any thread;
// watchers are called on the updating thread, and only when it changed.
void update_cover_file(std::optional<std::string> path);
std::optional<std::string> cover_file();
using CoverFileWatch = std::shared_ptr<void>;
[[nodiscard]] CoverFileWatch watch_cover_file(std::function<void(const std::optional<std::string>&)> changed);

}
