#pragma once

// The one error policy of the program: operations that can fail return a
// Result holding either their value or an Error with a text. Texts that reach
// a page or a dialog are written by the caller exactly as the user must see them.

#include <optional>
#include <string>
#include <utility>
#include <variant>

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
