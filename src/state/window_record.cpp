/*
 * Turns the map of window records into JSON text and back. Encoding lays the text out by hand and
 * uses the JSON library only to quote labels. Decoding parses with a callback that watches for
 * repeated members, reduces each record to ten value pointers in member order, then checks each
 * value's type and range; one bad record discards the whole map. The order of member_names, the
 * indexes in decode_record and the fields of WindowRecord must agree.
 */
#include "state/window_record.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <set>
#include <vector>

namespace tessaly::state {

namespace {

// The members in the order the file writes them and an array lists them.
constexpr std::array<std::string_view, 10> member_names {
    "width",
    "height",
    "x",
    "y",
    "prev_x",
    "prev_y",
    "maximized",
    "visible",
    "decorated",
    "fullscreen",
};

bool is_member_name(std::string_view name)
{
    for (auto member : member_names) {
        if (member == name)
            return true;
    }
    return false;
}

std::string json_string(std::string_view text)
{
    // The result includes the quotes. With the replace handler, bytes that are not valid UTF-8
    // become U+FFFD; the default handler would throw in the middle of a save.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::uint32_t> read_unsigned(const nlohmann::json& value)
{
    // The type test comes first, so get runs only on a non-negative integer. 4294967295 passes,
    // while 4294967296, -1 and 800.0 are refused.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::optional<std::int32_t> read_signed(const nlohmann::json& value)
{
    // The parser stores 100 as unsigned and -8 as signed. The unsigned case is compared in 64
    // unsigned bits first, because 18446744073709551615 read as int64 would turn into -1 and pass
    // the range check below.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        return static_cast<std::int32_t>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer())
        return std::nullopt;
    auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(number);
}

std::optional<bool> read_bool(const nlohmann::json& value)
{
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

// The ten values in member order, from either form of a record.
std::optional<std::vector<const nlohmann::json*>> record_values(const nlohmann::json& record)
{
    // These pointers refer into `record`, which must outlive them and stay unchanged while they
    // are used.
    std::vector<const nlohmann::json*> values;
    if (record.is_array()) {
        // Values in an array are known by position alone, so one too few or too many leaves no way
        // to match them up.
        if (record.size() != member_names.size())
            return std::nullopt;
        for (const auto& value : record)
            values.push_back(&value);
        return values;
    }
    if (!record.is_object())
        return std::nullopt;
    for (auto name : member_names) {
        auto found = record.find(name);
        if (found == record.end())
            return std::nullopt;
        values.push_back(&*found);
    }
    return values;
}

std::optional<WindowRecord> decode_record(const nlohmann::json& json)
{
    auto values = record_values(json);
    if (!values)
        return std::nullopt;
    const auto& v = *values;
    auto width = read_unsigned(*v[0]);
    auto height = read_unsigned(*v[1]);
    auto x = read_signed(*v[2]);
    auto y = read_signed(*v[3]);
    auto prev_x = read_signed(*v[4]);
    auto prev_y = read_signed(*v[5]);
    auto maximized = read_bool(*v[6]);
    auto visible = read_bool(*v[7]);
    auto decorated = read_bool(*v[8]);
    auto fullscreen = read_bool(*v[9]);
    // This tests whether each value could be read, not what it is: a stored false or 0 passes.
    if (!width || !height || !x || !y || !prev_x || !prev_y || !maximized || !visible || !decorated || !fullscreen)
        return std::nullopt;
    // Filled by position. Swapping two neighbours of the same type, such as x and prev_x, would
    // still compile and quietly mix up the values.
    return WindowRecord { *width, *height, *x, *y, *prev_x, *prev_y, *maximized, *visible, *decorated, *fullscreen };
}

}

std::string encode_window_records(const WindowRecords& records)
{
    // Without this case the code below would give "{", an empty line and "}".
    if (records.empty())
        return "{}";
    auto boolean = [](bool value) { return value ? "true" : "false"; };
    std::string text = "{\n";
    bool first = true;
    // The map iterates in label order, so equal maps give identical text.
    for (const auto& [label, record] : records) {
        // The comma goes before each record but the first, since JSON allows none after the last.
        if (!first)
            text += ",\n";
        first = false;
        text += "  " + json_string(label) + ": {\n";
        text += "    \"width\": " + std::to_string(record.width) + ",\n";
        text += "    \"height\": " + std::to_string(record.height) + ",\n";
        text += "    \"x\": " + std::to_string(record.x) + ",\n";
        text += "    \"y\": " + std::to_string(record.y) + ",\n";
        text += "    \"prev_x\": " + std::to_string(record.prev_x) + ",\n";
        text += "    \"prev_y\": " + std::to_string(record.prev_y) + ",\n";
        text += std::string("    \"maximized\": ") + boolean(record.maximized) + ",\n";
        text += std::string("    \"visible\": ") + boolean(record.visible) + ",\n";
        text += std::string("    \"decorated\": ") + boolean(record.decorated) + ",\n";
        text += std::string("    \"fullscreen\": ") + boolean(record.fullscreen) + "\n";
        text += "  }";
    }
    text += "\n}";
    return text;
}

std::optional<WindowRecords> decode_window_records(std::string_view text)
{
    // The parsed value keeps only the last of repeated keys, so a repeated
    // member of a record is caught while parsing. Records sit at the second
    // level; a repeated label is simply replaced, as in any JSON map.
    std::vector<std::optional<std::set<std::string>>> open;
    bool repeated_member = false;
    auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
        case Event::object_start:
            // One entry per container still open: an object gets a set for the names seen in it,
            // an array an empty optional, as it has no names to repeat.
            open.emplace_back(std::set<std::string>());
            break;
        case Event::array_start:
            open.emplace_back(std::nullopt);
            break;
        case Event::object_end:
        case Event::array_end:
            if (!open.empty())
                open.pop_back();
            break;
        case Event::key:
            // Depth 1 holds the labels and depth 2 a record's members. In {"main": {"width": 1,
            // "width": 2}} the second "width" finds its name already in the set and raises the
            // flag. Objects nested deeper are not checked.
            if (open.size() == 2 && open.back() && parsed.is_string()) {
                auto name = parsed.get<std::string>();
                // Names outside the ten may repeat, because their values are never read.
                if (is_member_name(name) && !open.back()->insert(name).second)
                    repeated_member = true;
            }
            break;
        case Event::value:
            break;
        }
        // Returning false would drop the value from the parsed result; the callback only observes.
        return true;
    };
    // The final false turns off exceptions, so malformed text comes back as a discarded value,
    // tested next.
    auto json = nlohmann::json::parse(text.begin(), text.end(), watch, false);
    if (json.is_discarded() || repeated_member || !json.is_object())
        return std::nullopt;
    // An empty object gives an empty map, which is a success and differs from the nothing returned
    // for bad text.
    WindowRecords records;
    for (const auto& [label, value] : json.items()) {
        auto record = decode_record(value);
        if (!record)
            return std::nullopt;
        records.emplace(label, *record);
    }
    return records;
}

}
