#pragma once

// Reading a call's arguments by key, with the bridge's argument errors:
// "invalid args `<key>` for command `<command>`: <detail>".

#include "shell/command.h"

#include <nlohmann/json.hpp>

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

// Reads the arguments of one call; the first error rejects the call, and
// every later read then returns nothing.
class Arguments {
public:
    // `command` is the name errors give: the command's or the operation's.
    Arguments(Invoke& invoke, std::string_view command)
        : m_invoke(invoke)
        , m_command(command)
    {
    }

    template<typename T>
    std::optional<T> required(std::string_view key)
    {
        if (m_failed)
            return std::nullopt;
        auto found = m_invoke.args.find(key);
        if (found == m_invoke.args.end()) {
            fail(key, "command " + m_command + " missing required key " + std::string(key));
            return std::nullopt;
        }
        return read<T>(key, *found);
    }

    // Absent and null both read as nothing.
    template<typename T>
    std::optional<T> optional(std::string_view key)
    {
        if (m_failed)
            return std::nullopt;
        auto found = m_invoke.args.find(key);
        if (found == m_invoke.args.end() || found->is_null())
            return std::nullopt;
        return read<T>(key, *found);
    }

    bool failed() const { return m_failed; }

    // Rejects the call with an argument error about `key`.
    void fail(std::string_view key, std::string_view detail)
    {
        if (m_failed)
            return;
        m_failed = true;
        m_invoke.reject(invalid_args(key, m_command, detail));
    }

private:
    template<typename T>
    std::optional<T> read(std::string_view key, const nlohmann::json& value)
    {
        if (!ArgumentType<T>::matches(value)) {
            fail(key, invalid_type(value, ArgumentType<T>::expected));
            return std::nullopt;
        }
        return value.get<T>();
    }

    Invoke& m_invoke;
    std::string m_command;
    bool m_failed = false;
};

}
