/*
 * Holds the latest media report of the page and turns it into track metadata, positions and seek
 * targets for the desktop. A report enters through update_now_playing(), which stores it and then
 * calls the watchers; readers take a copy with now_playing(). The other functions work only on
 * what they are given: positions go out as whole microseconds through mpris_microseconds(), and
 * desktop seeks come back as seconds for seek_script(). One mutex guards both the stored report
 * and the watcher list.
 */
#include "dock/now_playing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <list>
#include <mutex>

namespace tessaly::dock {

namespace {

bool now_playing_http_address(std::string_view src)
{
    auto lower = [](std::string_view text, std::string_view prefix) {
        if (text.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        // A bare scheme with nothing after it does not count as an address.
        return text.size() > prefix.size();
    };
    return lower(src, "http://") || lower(src, "https://");
}

// The area of the largest "WxH" in a sizes attribute: "any" is the largest
// of all, nothing readable the smallest.
double now_playing_artwork_area(std::string_view sizes)
{
    // Areas are doubles, so a long run of digits grows large instead of overflowing an integer.
    // For "96x96 512x512" the areas are 9216 and 262144, and the second is returned.
    double largest = 0;
    std::size_t start = 0;
    while (start < sizes.size()) {
        auto end = sizes.find_first_of(" \t\n", start);
        auto token = sizes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? sizes.size() : end + 1;
        if (token == "any" || token == "ANY")
            return std::numeric_limits<double>::infinity();
        auto x = token.find_first_of("xX");
        if (x == std::string_view::npos || x == 0 || x + 1 == token.size())
            continue;
        auto number = [](std::string_view digits) -> double {
            double value = 0;
            for (char c : digits) {
                if (c < '0' || c > '9')
                    return -1;
                value = value * 10 + (c - '0');
            }
            return value;
        };
        double width = number(token.substr(0, x));
        double height = number(token.substr(x + 1));
        if (width > 0 && height > 0)
            largest = std::max(largest, width * height);
    }
    return largest;
}

double now_playing_seconds(std::int64_t microseconds)
{
    return static_cast<double>(microseconds) / 1e6;
}

std::optional<std::int64_t> now_playing_length_us(const NowPlaying& playing)
{
    if (!playing.position || !playing.position->duration)
        return std::nullopt;
    return mpris_microseconds(*playing.position->duration);
}

struct NowPlayingStore {
    std::mutex mutex;
    NowPlaying value;
    // Shared pointers keep a watcher alive while update_now_playing() calls it outside the lock,
    // and give remove() an identity to compare, which std::function lacks.
    std::list<std::shared_ptr<std::function<void(const NowPlaying&)>>> watchers;
};

NowPlayingStore& NOW_PLAYING()
{
    static NowPlayingStore store;
    return store;
}

}

bool NowPlaying::handles(std::string_view action) const
{
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

std::string track_id(const TrackInfo& track)
{
    // FNV-1a over the three texts, each ended by a zero byte so that moving
    // text from one field to the next changes the result.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const auto* field : { &track.title, &track.artist, &track.album }) {
        // Read as unsigned so that bytes above 127 are not sign-extended into the hash's upper
        // bits.
        for (unsigned char c : *field) {
            hash ^= c;
            hash *= 0x100000001b3ULL;
        }
        hash *= 0x100000001b3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("/app/tessaly/player/track/t") + hex;
}

std::optional<std::string> choose_artwork(const std::vector<ArtworkImage>& artwork)
{
    const ArtworkImage* best = nullptr;
    // Below the smallest area, so an image without readable sizes, area 0, can still be chosen;
    // the strict comparison below keeps the first of equals.
    double best_area = -1;
    for (const auto& image : artwork) {
        if (!now_playing_http_address(image.src))
            continue;
        double area = now_playing_artwork_area(image.sizes);
        if (area > best_area) {
            best = &image;
            best_area = area;
        }
    }
    if (!best)
        return std::nullopt;
    return best->src;
}

std::optional<shell::TrackMetadata> track_metadata(const NowPlaying& playing, const std::optional<std::string>& art_url)
{
    if (!playing.metadata)
        return std::nullopt;
    const auto& track = *playing.metadata;
    shell::TrackMetadata metadata;
    metadata.track_id = track_id(track);
    metadata.title = track.title;
    if (!track.artist.empty())
        metadata.artists.push_back(track.artist);
    metadata.album = track.album;
    metadata.art_url = art_url;
    metadata.length_us = now_playing_length_us(playing);
    return metadata;
}

std::optional<std::int64_t> mpris_microseconds(double seconds)
{
    // 2^63 is exactly representable; every double below it converts.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(seconds))
        return std::nullopt;
    double microseconds = std::round(seconds * 1e6);
    // Scaling can push a finite value to infinity, and casting a double outside the range is
    // undefined, so the range is checked first. The lower bound is included because -2^63 fits;
    // 2^63 does not.
    if (!(microseconds >= -limit && microseconds < limit))
        return std::nullopt;
    return static_cast<std::int64_t>(microseconds);
}

std::int64_t position_at(const NowPlaying& playing, std::chrono::steady_clock::duration elapsed)
{
    if (!playing.position)
        return 0;
    double seconds = playing.position->position;
    // Only a playing report advances: position 10 at rate 1.5 gives 16 seconds after 4, or 15 if
    // the duration is 15.
    if (playing.playback_state == "playing")
        seconds += std::chrono::duration<double>(elapsed).count() * playing.position->playback_rate;
    // Tested before the clamps, because std::max with NaN as its first argument returns NaN.
    if (std::isnan(seconds))
        return 0;
    seconds = std::max(seconds, 0.0);
    if (playing.position->duration)
        seconds = std::min(seconds, *playing.position->duration);
    // A page's huge rate or position stops at the largest position MPRIS carries.
    return mpris_microseconds(seconds).value_or(std::numeric_limits<std::int64_t>::max());
}

std::optional<double> seek_by(const NowPlaying& playing, std::int64_t now_us, std::int64_t offset_us)
{
    if (!playing.handles("seekto"))
        return std::nullopt;
    // The desktop's offset is any 64-bit number: add without overflowing.
    std::int64_t target = 0;
    // Overflow needs both numbers to have the same sign, so the sign of the offset tells which end
    // was passed.
    if (__builtin_add_overflow(now_us, offset_us, &target))
        target = offset_us > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    // A target outside the track is clamped, not refused: 5,000,000 with an offset of -10,000,000
    // goes to 0. Without a known length there is no upper bound.
    target = std::max<std::int64_t>(0, target);
    if (auto length = now_playing_length_us(playing))
        target = std::min(target, *length);
    return now_playing_seconds(target);
}

std::optional<double> seek_to(const NowPlaying& playing, std::string_view track, std::int64_t position_us)
{
    // The track must match the current one, so a request made for an earlier track does not move
    // this one.
    if (!playing.handles("seekto") || !playing.metadata || track != track_id(*playing.metadata))
        return std::nullopt;
    if (position_us < 0)
        return std::nullopt;
    // Unlike seek_by(), a position past the end is refused; the exact length is still accepted.
    if (auto length = now_playing_length_us(playing); length && position_us > *length)
        return std::nullopt;
    return now_playing_seconds(position_us);
}

std::string seek_script(double seconds)
{
    // to_chars, unlike printf, ignores the locale: a decimal comma would
    // split the number into two arguments.
    char number[64];
    // to_chars writes no terminator, so the text is taken up to written.ptr; 65.5 becomes
    // 65.500000.
    auto written = std::to_chars(number, number + sizeof number, seconds, std::chars_format::fixed, 6);
    return std::string("window.__TESSALY_NOW_PLAYING__ && window.__TESSALY_NOW_PLAYING__.seekTo(")
        + std::string(number, written.ptr) + ");";
}

void update_now_playing(NowPlaying playing)
{
    std::vector<std::shared_ptr<std::function<void(const NowPlaying&)>>> watchers;
    {
        auto& store = NOW_PLAYING();
        std::lock_guard lock(store.mutex);
        store.value = playing;
        watchers.assign(store.watchers.begin(), store.watchers.end());
    }
    // Called after the lock is released, so a watcher may call now_playing() or drop its watch
    // without deadlocking. A watcher dropped after the copy was taken can therefore still get this
    // report.
    for (const auto& watcher : watchers)
        (*watcher)(playing);
}

NowPlaying now_playing()
{
    auto& store = NOW_PLAYING();
    std::lock_guard lock(store.mutex);
    return store.value;
}

NowPlayingWatch watch_now_playing(std::function<void(const NowPlaying&)> changed)
{
    auto watcher = std::make_shared<std::function<void(const NowPlaying&)>>(std::move(changed));
    auto& store = NOW_PLAYING();
    {
        std::lock_guard lock(store.mutex);
        store.watchers.push_back(watcher);
    }
    // The deleter runs when the last copy of the watch is dropped. Its own copy of the pointer
    // keeps the callable alive past the lock, so the callable's destructor does not run under the
    // mutex.
    return NowPlayingWatch(watcher.get(), [watcher](void*) {
        auto& owner = NOW_PLAYING();
        std::lock_guard lock(owner.mutex);
        owner.watchers.remove(watcher);
    });
}

}
