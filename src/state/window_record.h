#pragma once

// What the window-state store remembers of one window, the aspects it can
// track, and the JSON form of the whole map as the state file holds it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::state {

// The aspects of a window to track, one bit each. The bit values are part of
// the page interface and never change.
enum class StateFlag : std::uint32_t {
    Size = 1 << 0,
    Position = 1 << 1,
    Maximized = 1 << 2,
    Visible = 1 << 3,
    Decorations = 1 << 4,
    Fullscreen = 1 << 5,
};

class StateFlags {
public:
    static constexpr std::uint32_t all_bits = 0b11'1111;

    constexpr StateFlags() = default;
    constexpr explicit StateFlags(std::uint32_t bits)
        : m_bits(bits & all_bits)
    {
    }

    // Nothing for a value with a bit outside the six.
    static std::optional<StateFlags> from_bits(std::uint64_t bits)
    {
        if (bits > all_bits)
            return std::nullopt;
        return StateFlags(static_cast<std::uint32_t>(bits));
    }

    constexpr bool has(StateFlag flag) const { return (m_bits & static_cast<std::uint32_t>(flag)) != 0; }

private:
    std::uint32_t m_bits = all_bits;
};

// What the program tracks: everything but visibility, so that the store
// never shows or hides a window by itself.
inline constexpr StateFlags program_state_flags { 55 };

// Sizes are inner sizes and positions outer positions, in physical pixels.
struct WindowRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Where the window was before its last recorded move; a maximised window
    // comes back here before it is maximised again.
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowRecord&) const = default;
};

// A record equal to this one counts as nothing saved.
inline constexpr WindowRecord default_window_record {};

using WindowRecords = std::map<std::string, WindowRecord, std::less<>>;

// The file's text: pretty-printed with two spaces, members in their fixed
// order, no line break after the final brace, "{}" for an empty map.
std::string encode_window_records(const WindowRecords&);

// Any JSON object of label to record, where a record is an object with the
// ten members (others ignored) or an array of the ten values in order.
// Nothing when any record has a member missing, repeated, of the wrong type
// or out of range, or when the text is not such JSON.
std::optional<WindowRecords> decode_window_records(std::string_view text);

}
