/*
 * Runs hand-built D-Bus bytes through the filter between a bus client and its server and checks
 * what comes out on either side. The helpers write a header and a padded message around it; `feed`
 * then sends a list of pieces through one fresh stream and joins the output, so expectations do
 * not depend on where the reads were cut. The last test drives a stream directly to see the
 * refusal's text and what follows it.
 */
#include "shell/bus_client_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaly {
namespace {

using namespace std::string_literals;

constexpr std::size_t limit = 1024;

// Byte i of the value, lowest first, goes to position i or 3 - i: 7 gives 07 00 00 00
// little-endian and 00 00 00 07 big-endian.
std::string u32(std::uint32_t value, bool little)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(little ? i : 3 - i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// The fixed header of a message with `fields` bytes of header fields and
// `body` bytes of body.
std::string header(std::uint32_t fields, std::uint32_t body, bool little = true)
{
    // The `s` suffix keeps the zero byte inside the literal; without it the header would fall
    // short of its 16 bytes.
    return std::string(little ? "l" : "B") + "\x01\x00\x01"s + u32(body, little) + u32(7, little) + u32(fields, little);
}

// The whole message, its fields padded to 8 bytes.
std::string message(std::uint32_t fields, std::uint32_t body, bool little = true)
{
    std::string out = header(fields, body, little);
    // Padding counts header and fields together: 110 field bytes become (110 + 23) / 8 * 8 - 16 =
    // 112, while the header still announces 110.
    out += std::string((fields + 16 + 7) / 8 * 8 - 16, 'f');
    out += std::string(body, 'b');
    return out;
}

const std::string authentication = "\0AUTH EXTERNAL 31303030\r\n"s;

struct Outcome {
    std::string to_server;
    std::string to_client;
    bool refused = false;
};

// Feeds the pieces in order, as they might arrive from the socket.
Outcome feed(const std::vector<std::string>& pieces)
{
    shell::BusClientStream stream(limit);
    Outcome outcome;
    for (const auto& piece : pieces) {
        auto step = stream.feed(piece);
        outcome.to_server += step.to_server;
        outcome.to_client += step.to_client;
        // Sticky, so that an ordinary step after a refusal cannot hide it.
        outcome.refused = outcome.refused || step.refusal.has_value();
    }
    return outcome;
}

TEST(BusClientStream, PassesWhatFitsAndClosesOnWhatDoesNot)
{
    const std::string begin = authentication + "BEGIN\r\n";
    const std::string hello = message(110, 0);
    const std::string call = message(60, 200);
    // 16 bytes of header, 16 of fields and 992 of body make exactly 1024.
    const std::string largest = message(16, limit - 16 - 16);
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string to_server;
        std::string to_client;
        bool refused;
    };
    // Two lengths of 0xFFFFFFF8 plus the 16-byte header come to 2^33, which is 0 in 32 bits, so a
    // sum kept that narrow would seem to fit.
    const Case cases[] = {
        { "authentication alone", { authentication }, authentication, "", false },
        { "messages right after BEGIN, in one piece", { begin + hello + call }, begin + hello + call, "", false },
        { "a header split across reads", { begin + call.substr(0, 5), call.substr(5, 9), call.substr(14) },
            begin + call, "", false },
        { "big-endian", { begin + message(8, 30, false) }, begin + message(8, 30, false), "", false },
        { "exactly the limit", { begin + largest }, begin + largest, "", false },
        // Held back until the header is whole, then refused: GDBus never
        // sees the header of a message it would have to read whole.
        { "one byte over the limit", { begin + message(16, limit - 16 - 16 + 1).substr(0, 40) }, begin, "", true },
        { "a hundred megabytes announced", { begin + hello, header(0, 100 * 1024 * 1024) }, begin + hello, "", true },
        { "lengths of nearly 4 GiB", { begin + header(0xFFFFFFF8u, 0xFFFFFFF8u) }, begin, "", true },
        { "an unknown byte order", { begin + "X\x01\x00\x01"s + std::string(12, '\0') }, begin, "", true },
        { "descriptors are answered here", { authentication, "NEGOTIATE_UNIX_FD\r\n", "BEGIN\r\n" }, begin, "ERROR\r\n",
            false },
        { "an authentication that never ends", { "\0AUTH "s + std::string(20000, 'A') }, "", "", true },
    };
    for (const auto& c : cases) {
        auto outcome = feed(c.pieces);
        EXPECT_EQ(outcome.to_server, c.to_server) << c.name;
        EXPECT_EQ(outcome.to_client, c.to_client) << c.name;
        EXPECT_EQ(outcome.refused, c.refused) << c.name;
    }
}

TEST(BusClientStream, NothingIsReadAfterARefusal)
{
    shell::BusClientStream stream(limit);
    (void)stream.feed(authentication + "BEGIN\r\n");
    auto refused = stream.feed(header(0, 4096));
    ASSERT_TRUE(refused.refusal);
    EXPECT_EQ(*refused.refusal, "a message of 4112 bytes, more than the limit of 1024");
    // A message of 32 bytes, well under the limit, so that nothing but the earlier refusal can
    // hold it back.
    auto after = stream.feed(message(8, 8));
    EXPECT_TRUE(after.to_server.empty());
}

}
}
