#pragma once

// The cover image of the current track, fetched for the desktop's media
// controls, which show only local files.

#include "shell/result.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly::dock {

inline constexpr std::uint64_t artwork_max_bytes = 5 * 1024 * 1024;
inline constexpr std::chrono::milliseconds artwork_timeout { 10'000 };

// "file://" and the absolute path, with every byte other than letters,
// digits, "-._~" and "/" percent-encoded.
std::string file_url(std::string_view absolute_path);

// Fetches an http or https image (at most artwork_max_bytes, within
// artwork_timeout, status 200) into `folder`, created when missing, under a
// name made from the address, and returns the file's path. Blocking: run it
// off the main thread.
shell::Result<std::string> fetch_artwork(const std::string& url, const std::string& folder);

}
