/*
 * Turns the JSON text of a command's arguments into the four playback flags. A SAX reader walks
 * the text once and records the value under the wanted key, holding object members as a list so
 * that repeated names survive. The recorded shape then picks the decoder: by name for an object,
 * by position for an array, and an error for a plain value. Both decoders return at the first
 * mismatch they meet, so the order of their checks decides which message the caller gets.
 */
#include "web/playback_payload.h"

#include "shell/arguments.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::web {

namespace {

// The order matters: a name's index here is the index set_field takes and the position
// decode_array reads.
constexpr std::array<std::string_view, 4> field_names = { "hasTrack", "isPlaying", "shuffleEnabled", "repeatEnabled" };
constexpr std::string_view struct_name = "struct DockPlaybackStatePayload";

// One value of the payload as the decoder needs it: a plain JSON value, or
// only the fact that it was an object or an array.
struct Value {
    enum class Kind { Plain, Map, Sequence };
    Kind kind = Kind::Plain;
    nlohmann::json plain;

    std::string describe() const
    {
        switch (kind) {
        case Kind::Map:
            return "map";
        case Kind::Sequence:
            return "sequence";
        default:
            return shell::describe_json_value(plain);
        }
    }
    bool is_boolean() const { return kind == Kind::Plain && plain.is_boolean(); }
};

// `plain` is filled for the Plain shape, `members` for Object and `elements` for Array; the others
// stay empty.
struct Payload {
    enum class Shape { Plain, Object, Array };
    Shape shape = Shape::Plain;
    Value plain;
    // Members in the order written, duplicates included.
    std::vector<std::pair<std::string, Value>> members;
    std::vector<Value> elements;
};

// Walks the argument object's text and keeps the last value written under the
// key, with its members or elements in order.
class PayloadReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // The key is kept as a view, so its text must outlive the reader.
    explicit PayloadReader(std::string_view key)
        : m_key(key)
    {
    }

    std::optional<Payload> payload;

    bool null() override { return value(Value { Value::Kind::Plain, nullptr }); }
    bool boolean(bool v) override { return value(Value { Value::Kind::Plain, v }); }
    bool number_integer(number_integer_t v) override { return value(Value { Value::Kind::Plain, v }); }
    bool number_unsigned(number_unsigned_t v) override { return value(Value { Value::Kind::Plain, v }); }
    bool number_float(number_float_t v, const string_t&) override { return value(Value { Value::Kind::Plain, v }); }
    bool string(string_t& v) override { return value(Value { Value::Kind::Plain, v }); }
    bool binary(binary_t&) override { return value(Value { Value::Kind::Plain, nullptr }); }

    bool start_object(std::size_t) override { return start(Payload::Shape::Object, Value::Kind::Map); }
    bool start_array(std::size_t) override { return start(Payload::Shape::Array, Value::Kind::Sequence); }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }

    bool key(string_t& name) override
    {
        // Keys count at depth 1, where they select the payload, and at depth 2 inside it. A
        // "hasTrack" nested deeper is ignored.
        if (m_depth == 1)
            m_at_key = name == m_key;
        else if (m_building && m_depth == 2)
            m_member = name;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // The argument object is depth 1; the payload, when it is an object or
    // an array, is depth 2; its members' own contents are deeper.
    bool value(Value v)
    {
        // Overwrites what an earlier use of the same key left, so {"k":{},"k":5} ends as the plain
        // value 5.
        if (m_depth == 1 && m_at_key) {
            payload = Payload { Payload::Shape::Plain, std::move(v), {}, {} };
            m_at_key = false;
        } else if (m_building && m_depth == 2) {
            add(std::move(v));
        }
        return true;
    }

    bool start(Payload::Shape shape, Value::Kind kind)
    {
        if (m_depth == 1 && m_at_key) {
            m_building = Payload { shape, {}, {}, {} };
            m_at_key = false;
        } else if (m_building && m_depth == 2) {
            // A nested container is recorded by its kind alone. Its contents arrive at depth 3 or
            // more, where value() and start() add nothing.
            add(Value { kind, nullptr });
        }
        // Raised after the tests above, which need the depth of the container's parent.
        ++m_depth;
        return true;
    }

    bool end()
    {
        --m_depth;
        // Back at depth 1 the payload itself has closed. The exchange also empties m_building, so
        // later siblings in the argument object are not collected into it.
        if (m_building && m_depth == 1)
            payload = std::exchange(m_building, std::nullopt);
        return true;
    }

    void add(Value v)
    {
        if (m_building->shape == Payload::Shape::Object)
            m_building->members.emplace_back(m_member, std::move(v));
        else
            m_building->elements.push_back(std::move(v));
    }

    std::string_view m_key;
    int m_depth = 0;
    bool m_at_key = false;
    std::string m_member;
    // Set while the walk is inside the payload; it moves to `payload` once its closing bracket is
    // read.
    std::optional<Payload> m_building;
};

void set_field(dock::DockPlaybackState& state, std::size_t index, bool value)
{
    // Same order as field_names. The index is not checked, so callers must keep it below 4.
    bool* fields[] = { &state.has_track, &state.is_playing, &state.shuffle_enabled, &state.repeat_enabled };
    *fields[index] = value;
}

shell::Result<dock::DockPlaybackState> decode_object(const Payload& payload)
{
    dock::DockPlaybackState state;
    std::array<bool, 4> seen {};
    for (const auto& [name, value] : payload.members) {
        auto field = std::find(field_names.begin(), field_names.end(), name);
        // Unknown names are skipped before the duplicate and type checks, so they may repeat and
        // hold anything.
        if (field == field_names.end())
            continue;
        auto index = static_cast<std::size_t>(field - field_names.begin());
        // Tested before the type, so {"hasTrack":true,"hasTrack":1} is reported as a duplicate,
        // not as a wrong type.
        if (seen[index])
            return shell::Error("duplicate field `" + name + "`");
        if (!value.is_boolean())
            return shell::Error("invalid type: " + value.describe() + ", expected a boolean");
        seen[index] = true;
        set_field(state, index, value.plain.get<bool>());
    }
    // With several fields absent, the first in field_names order is named: {} reports hasTrack.
    for (std::size_t index = 0; index < field_names.size(); ++index) {
        if (!seen[index])
            return shell::Error("missing field `" + std::string(field_names[index]) + "`");
    }
    return state;
}

shell::Result<dock::DockPlaybackState> decode_array(const Payload& payload)
{
    dock::DockPlaybackState state;
    const auto count = payload.elements.size();
    // Types are checked before the length: [true, 1] fails on the 1, not on having two elements. A
    // fifth element is never type-checked and leads to the length error below.
    for (std::size_t index = 0; index < std::min(count, field_names.size()); ++index) {
        const auto& value = payload.elements[index];
        if (!value.is_boolean())
            return shell::Error("invalid type: " + value.describe() + ", expected a boolean");
        set_field(state, index, value.plain.get<bool>());
    }
    if (count < field_names.size())
        return shell::Error(
            "invalid length " + std::to_string(count) + ", expected " + std::string(struct_name) + " with 4 elements");
    if (count > field_names.size())
        return shell::Error("invalid length " + std::to_string(count) + ", expected fewer elements in array");
    return state;
}

}

shell::Result<dock::DockPlaybackState> decode_playback_payload(
    std::string_view raw_args, std::string_view key, std::string_view command)
{
    PayloadReader reader(key);
    // The parse must run first, since it fills reader.payload. Malformed text gives the same error
    // as an absent key, even if the key's value was read before the bad part.
    if (!nlohmann::json::sax_parse(raw_args, &reader) || !reader.payload)
        return shell::Error("command " + std::string(command) + " missing required key " + std::string(key));
    const auto& payload = *reader.payload;
    switch (payload.shape) {
    case Payload::Shape::Object:
        return decode_object(payload);
    case Payload::Shape::Array:
        return decode_array(payload);
    default:
        return shell::Error("invalid type: " + payload.plain.describe() + ", expected " + std::string(struct_name));
    }
}

}
