#pragma once

// Follows what one client sends to a D-Bus server of the program's own, so
// that the server never reads a message larger than it will take: the
// authentication's text lines pass (but for the request to pass descriptors,
// which is answered here with a refusal), then each message's fixed header
// is held until it is whole and its announced length checked. Nothing of a
// message over the limit reaches the server; the connection is to be closed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::shell {

class BusClientStream {
public:
    // The longest authentication the server reads, all lines together: a
    // real client needs a few hundred bytes.
    static constexpr std::size_t max_authentication_bytes = 16 * 1024;

    explicit BusClientStream(std::size_t max_message_bytes);

    struct Step {
        // What goes on to the server, and back to the client from here.
        std::string to_server;
        std::string to_client;
        // Set when the connection must be closed; nothing after it is read.
        std::optional<std::string> refusal;
    };

    // The next bytes from the client.
    Step feed(std::string_view bytes);

private:
    enum class Phase { Authentication, Header, Body, Refused };

    void authentication_byte(char, Step&);
    void header_complete(Step&);

    std::size_t m_max_message_bytes;
    Phase m_phase = Phase::Authentication;
    std::size_t m_authentication_bytes = 0;
    std::string m_line;
    std::string m_header;
    std::uint64_t m_body_left = 0;
};

}
