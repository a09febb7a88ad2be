#pragma once

// Reading a call's arguments by key, with the bridge's argument errors:
// "invalid args `<key>` for command `<command>`: <detail>".

#include "shell/command.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::shell {

// How an offending JSON value is named in an error: "null", "boolean `true`",
// "integer `1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json&);

// The whole argument error text.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);

// "invalid type: <value>, expected <expected>".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// The JSON types an argument can be read as, with the words that name them.
template<typename T>
struct ArgumentType;

template<>
struct ArgumentType<std::string> {
    static constexpr std::string_view expected = "a string";
    static bool matches(const nlohmann::json& value) { return value.is_string(); }
};

template<>
struct ArgumentType<bool> {
    static constexpr std::string_view expected = "a boolean";
    static bool matches(const nlohmann::json& value) { return value.is_boolean(); }
};

template<>
struct ArgumentType<std::int64_t> {
    static constexpr std::string_view expected = "i64";
    static bool matches(const nlohmann::json& value) { return value.is_number_integer(); }
};

template<>
struct ArgumentType<std::uint64_t> {
    static constexpr std::string_view expected = "u64";
    static bool matches(const nlohmann::json& value) { return value.is_number_unsigned(); }
};

template<>
struct ArgumentType<double> {
    static constexpr std::string_view expected = "f64";
    static bool matches(const nlohmann::json& value) { return value.is_number(); }
};

template<>
struct ArgumentType<nlohmann::json> {
    static constexpr std::string_view expected = "any value";
    static bool matches(const nlohmann::json&) { return true; }
};

// Reads the arguments of one call, at the top level and in nested objects,
// with one rule: an absent key is "command <command> missing required key
// <key>", a null where a value is required is "invalid type: null, expected
// ...", and an optional key reads absent and null alike as nothing. The first
// error rejects the call, and every later read then returns nothing.
class Arguments {
public:
    // `command` is the name errors give: the command's or the operation's.
    Arguments(Invoke& invoke, std::string_view command)
        : m_call(std::make_shared<Call>(invoke, std::string(command)))
        , m_object(&invoke.args)
    {
    }

    template<typename T>
    std::optional<T> required(std::string_view key)
    {
        if (failed())
            return std::nullopt;
        auto found = m_object->find(key);
        if (found == m_object->end()) {
            fail(key, "command " + m_call->command + " missing required key " + path(key));
            return std::nullopt;
        }
        return read<T>(key, *found);
    }

    template<typename T>
    std::optional<T> optional(std::string_view key)
    {
        if (failed())
            return std::nullopt;
        auto found = m_object->find(key);
        if (found == m_object->end() || found->is_null())
            return std::nullopt;
        return read<T>(key, *found);
    }

    // The object under `key` (absent or null read as an empty one), read by
    // the same rules, its keys named in errors by their path ("options.text").
    // Anything but an object rejects the call.
    Arguments nested(std::string_view key);

    bool failed() const { return m_call->failed; }

    // Rejects the call with an argument error about `key` (of this object).
    void fail(std::string_view key, std::string_view detail)
    {
        if (failed())
            return;
        m_call->failed = true;
        m_call->invoke.reject(invalid_args(path(key), m_call->command, detail));
    }

private:
    struct Call {
        Call(Invoke& call, std::string name)
            : invoke(call)
            , command(std::move(name))
        {
        }
        Invoke& invoke;
        std::string command;
        bool failed = false;
    };

    Arguments(std::shared_ptr<Call> call, const nlohmann::json* object, std::string prefix)
        : m_call(std::move(call))
        , m_object(object)
        , m_prefix(std::move(prefix))
    {
    }

    std::string path(std::string_view key) const { return m_prefix + std::string(key); }

    template<typename T>
    std::optional<T> read(std::string_view key, const nlohmann::json& value)
    {
        if (!ArgumentType<T>::matches(value)) {
            fail(key, invalid_type(value, ArgumentType<T>::expected));
            return std::nullopt;
        }
        return value.get<T>();
    }

    std::shared_ptr<Call> m_call;
    const nlohmann::json* m_object;
    std::string m_prefix;
};

}
