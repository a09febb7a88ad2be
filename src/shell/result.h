#pragma once

// The one error policy of the program: operations that can fail return a
// Result holding either their value or an Error with a text. Texts that reach
// a page or a dialog are written by the caller exactly as the user must see them.

#include <optional>
#include <string>
#include <utility>
#include <variant>

// Forwards the error of an operation that failed, or declares `declaration`
// with its value; a statement of its own, in a function that returns a Result:
//     TRY(auto manifest, Manifest::parse(text));
// Plain declarations rather than a statement expression, which -Wpedantic
// refuses with gcc and clang alike.
#define TESSALY_TRY_JOIN_(a, b) a##b
#define TESSALY_TRY_NAME_(line) TESSALY_TRY_JOIN_(tessaly_try_result_, line)
#define TRY(declaration, ...) \
    auto TESSALY_TRY_NAME_(__LINE__) = (__VA_ARGS__); \
    if (!TESSALY_TRY_NAME_(__LINE__)) \
        return TESSALY_TRY_NAME_(__LINE__).error(); \
    declaration = std::move(TESSALY_TRY_NAME_(__LINE__)).value()

// Forwards the error of an operation that failed, for a Result without a value.
#define TRY_VOID(...) \
    if (auto TESSALY_TRY_NAME_(__LINE__) = (__VA_ARGS__); !TESSALY_TRY_NAME_(__LINE__)) \
    return TESSALY_TRY_NAME_(__LINE__).error()

namespace tessaly::shell {

class Error {
public:
    explicit Error(std::string message)
        : m_message(std::move(message))
    {
    }

    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    Result(Error error)
        : m_value(std::move(error))
    {
    }

    bool ok() const { return std::holds_alternative<T>(m_value); }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<T>(m_value); }
    const T& value() const& { return std::get<T>(m_value); }
    T&& value() && { return std::get<T>(std::move(m_value)); }
    const Error& error() const { return std::get<Error>(m_value); }

private:
    std::variant<T, Error> m_value;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
    {
    }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

}
