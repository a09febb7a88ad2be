#pragma once

// The answer to one page call, sent once, on the main thread.

#include "shell/platform.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tessaly::shell {

class BridgeReply : public std::enable_shared_from_this<BridgeReply> {
public:
    BridgeReply(Platform& platform, std::function<void(std::string)> reply)
        : m_platform(platform)
        , m_reply(std::move(reply))
    {
    }

    // A call that nobody answered is rejected rather than left pending. The
    // last owner may be a task that failed on its own thread: the answer
    // still goes to the main thread.
    ~BridgeReply() { send(envelope_error("the call ended without an answer")); }

    void resolve(const nlohmann::json& value) { send(dump({ { "ok", true }, { "value", value } })); }
    void reject(const std::string& error) { send(envelope_error(error)); }

private:
    // Text from a service that is not valid UTF-8 is sent with replacement characters.
    static std::string dump(const nlohmann::json& envelope)
    {
        return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    static std::string envelope_error(const std::string& error)
    {
        return dump({ { "ok", false }, { "error", error } });
    }

    void send(std::string envelope)
    {
        std::function<void(std::string)> reply;
        {
            std::lock_guard lock(m_mutex);
            reply = std::exchange(m_reply, nullptr);
        }
        if (!reply)
            return;
        if (m_platform.is_main_thread())
            reply(std::move(envelope));
        else
            m_platform.post([reply = std::move(reply), envelope = std::move(envelope)] { reply(envelope); });
    }

    Platform& m_platform;
    std::mutex m_mutex;
    std::function<void(std::string)> m_reply;
};

}
