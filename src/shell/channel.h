#pragma once

// A stream of messages from a service to one handler in a page, which the
// page passes as one of a call's arguments ({"__channel__": id}).

#include "shell/app_handle.h"
#include "shell/window.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::shell {

class Channel {
public:
    // The channel an argument names, if it names one.
    static std::optional<Channel> from_argument(AppHandle app, const std::string& label, const nlohmann::json& argument)
    {
        if (!argument.is_object() || !argument.contains("__channel__") || !argument["__channel__"].is_number_integer())
            return std::nullopt;
        return Channel(std::move(app), label, argument["__channel__"].get<std::int64_t>());
    }

    // Safe from any thread; a message to a page that has gone is dropped.
    void send(const nlohmann::json& message) const
    {
        if (auto window = m_app.get_window(m_label)) {
            (void)window->evaluate_script("window.__TESSALY_BRIDGE__.__channel(" + std::to_string(m_id) + ", "
                + message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")");
        }
    }

private:
    Channel(AppHandle app, std::string label, std::int64_t id)
        : m_app(std::move(app))
        , m_label(std::move(label))
        , m_id(id)
    {
    }

    AppHandle m_app;
    std::string m_label;
    std::int64_t m_id;
};

}
