/*
 * Splits a client's bytes into authentication lines and messages, however they are cut into
 * chunks. The phase, the unfinished line or header and the count of bytes still due carry over
 * from one feed() to the next. After the BEGIN line, headers and bodies alternate until a refusal,
 * which is final.
 */
#include "shell/bus_client_stream.h"

#include <algorithm>

namespace tessaly::shell {

namespace {

// Every message starts with 16 bytes: the byte order ('l' or 'B'), the type,
// the flags, the protocol version, the body's length, the serial, and the
// length of the header fields, which are padded to 8 bytes before the body.
constexpr std::size_t fixed_header_bytes = 16;

std::uint32_t read_u32(std::string_view bytes, std::size_t at, bool little_endian)
{
    // Takes the most significant byte first: little-endian 01 02 00 00 is read from the back and
    // gives 0x0201, or 513. The unsigned cast keeps bytes from 0x80 up from being sign-extended
    // over the higher bits.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        auto byte = static_cast<unsigned char>(bytes[at + (little_endian ? 3 - i : i)]);
        value = (value << 8) | byte;
    }
    return value;
}

}

BusClientStream::BusClientStream(std::size_t max_message_bytes)
    : m_max_message_bytes(max_message_bytes)
{
}

BusClientStream::Step BusClientStream::feed(std::string_view bytes)
{
    Step step;
    while (!bytes.empty() && m_phase != Phase::Refused && !step.refusal) {
        switch (m_phase) {
        case Phase::Authentication:
            // Goes byte by byte because whatever follows BEGIN in the same chunk already belongs
            // to the first message.
            authentication_byte(bytes.front(), step);
            bytes.remove_prefix(1);
            break;
        case Phase::Header: {
            auto taken = std::min(bytes.size(), fixed_header_bytes - m_header.size());
            m_header.append(bytes.substr(0, taken));
            bytes.remove_prefix(taken);
            if (m_header.size() == fixed_header_bytes)
                header_complete(step);
            break;
        }
        case Phase::Body: {
            auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), m_body_left));
            // Body bytes pass on at once without being stored, since the header's check has
            // already bounded their number.
            step.to_server.append(bytes.substr(0, taken));
            bytes.remove_prefix(taken);
            m_body_left -= taken;
            if (m_body_left == 0)
                m_phase = Phase::Header;
            break;
        }
        case Phase::Refused:
            break;
        }
    }
    // Output gathered before the refusal stays in the step, so earlier complete messages of the
    // same chunk are still handed over.
    if (step.refusal)
        m_phase = Phase::Refused;
    return step;
}

void BusClientStream::authentication_byte(char byte, Step& step)
{
    // Counts across all lines and so also bounds m_line, which would otherwise grow until a
    // newline came.
    if (++m_authentication_bytes > max_authentication_bytes) {
        step.refusal = "the authentication is longer than " + std::to_string(max_authentication_bytes) + " bytes";
        return;
    }
    m_line.push_back(byte);
    if (byte != '\n')
        return;
    // Descriptors would reach this process's end of the connection, not the
    // server's: the client hears that it cannot pass any.
    if (m_line == "NEGOTIATE_UNIX_FD\r\n") {
        step.to_client += "ERROR\r\n";
    } else {
        step.to_server += m_line;
        if (m_line == "BEGIN\r\n")
            m_phase = Phase::Header;
    }
    m_line.clear();
}

void BusClientStream::header_complete(Step& step)
{
    char order = m_header[0];
    if (order != 'l' && order != 'B') {
        step.refusal = "a message of an unknown byte order";
        return;
    }
    bool little = order == 'l';
    // Held in 64 bits so that the sum of two 32-bit lengths and the padding cannot wrap round and
    // slip under the limit.
    std::uint64_t body = read_u32(m_header, 4, little);
    std::uint64_t fields = read_u32(m_header, 12, little);
    // With 109 bytes of fields and a body of 10, 16 + 109 is padded to 128 and the total is 138.
    std::uint64_t total = (fixed_header_bytes + fields + 7) / 8 * 8 + body;
    if (total > m_max_message_bytes) {
        step.refusal = "a message of " + std::to_string(total) + " bytes, more than the limit of "
            + std::to_string(m_max_message_bytes);
        return;
    }
    step.to_server += m_header;
    m_header.clear();
    // Covers fields, padding and body, 122 bytes in that example. The total is never below 16, so
    // this cannot underflow.
    m_body_left = total - fixed_header_bytes;
    m_phase = m_body_left == 0 ? Phase::Header : Phase::Body;
}

}
