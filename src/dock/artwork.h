#pragma once

// The cover image of the current track, fetched for the desktop's media
// controls, which show only local files. The cache tells what the user
// listens to: it is private to the user and keeps only the latest covers.

#include "shell/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tessaly::dock {

inline constexpr std::uint64_t artwork_max_bytes = 5 * 1024 * 1024;
inline constexpr std::chrono::milliseconds artwork_timeout { 10'000 };
inline constexpr std::size_t artwork_cache_entries = 32;

// "file://" and the absolute path, with every byte other than letters,
// digits, "-._~" and "/" percent-encoded.
std::string file_url(std::string_view absolute_path);

// Whether a cover may be fetched from `url`: any https address, and plain
// http only from the origin of the app's own address `app_url`.
bool artwork_address_allowed(std::string_view url, std::string_view app_url);

// "png", "jpeg", "webp" or "gif" by the image's first bytes; nothing for
// anything else (SVG, HTML, zeros), whatever the server called it.
std::optional<std::string_view> sniff_image_type(std::string_view bytes);

// Deletes the cached covers beyond the `keep` most recently used.
void keep_recent_covers(const std::string& folder, std::size_t keep);

// The cached copy of an http or https image in `folder` (created 0700 when
// missing, made 0700 when looser), fetched when it is not there yet (at most
// artwork_max_bytes, within artwork_timeout, status 200, a known image type)
// and written 0600; a cached cover counts as used again. Returns the file's
// path. Blocking: run it off the main thread; once `stop` is requested the
// transfer ends and nothing is written.
shell::Result<std::string> fetch_artwork(const std::string& url, const std::string& folder, std::stop_token stop = {});

}
