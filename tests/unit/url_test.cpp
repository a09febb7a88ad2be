/*
 * Pins down how shell::Url::parse splits an address into scheme, host, port, path, query and
 * fragment, which default ports it knows, and which texts it refuses.
 */
#include "shell/url.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(Url, ParsesTheAddressesTheShellSees)
{
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        std::optional<std::uint16_t> port;
        const char* path;
    };
    // Scheme and host are lowered but the path keeps its case, and a user name with password is
    // left out of the host. An empty path becomes `/` for http and https, yet stays empty for
    // about-page.
    const Case cases[] = {
        { "https://music.example.com", "https", "music.example.com", std::nullopt, "/" },
        { "HTTPS://Music.Example.com/Path/x", "https", "music.example.com", std::nullopt, "/Path/x" },
        { "http://localhost:3000/", "http", "localhost", 3000, "/" },
        { "http://user:pw@host:8080/a?b#c", "http", "host", 8080, "/a" },
        { "http://[::1]:3000/", "http", "[::1]", 3000, "/" },
        { "about-page://index", "about-page", "index", std::nullopt, "" },
        { "about-page://icon.png?v=1", "about-page", "icon.png", std::nullopt, "" },
        { "mailto:someone@example.com", "mailto", "", std::nullopt, "someone@example.com" },
        { "tessaly://track/42", "tessaly", "track", std::nullopt, "/42" },
    };
    for (const auto& c : cases) {
        auto url = shell::Url::parse(c.text);
        ASSERT_TRUE(url.ok()) << c.text;
        EXPECT_EQ(url.value().scheme, c.scheme) << c.text;
        EXPECT_EQ(url.value().host, c.host) << c.text;
        EXPECT_EQ(url.value().port, c.port) << c.text;
        EXPECT_EQ(url.value().path, c.path) << c.text;
    }
}

TEST(Url, QueryAndFragment)
{
    auto url = shell::Url::parse("https://h/p?a=1&b=2#top").value();
    EXPECT_EQ(url.query, "a=1&b=2");
    EXPECT_EQ(url.fragment, "top");
    EXPECT_EQ(url.path, "/p");
}

TEST(Url, DefaultPorts)
{
    EXPECT_EQ(shell::Url::parse("https://h").value().port_or_default(), 443);
    EXPECT_EQ(shell::Url::parse("http://h").value().port_or_default(), 80);
    EXPECT_EQ(shell::Url::parse("http://h:81").value().port_or_default(), 81);
    // A scheme without a known default gives no port rather than 0.
    EXPECT_EQ(shell::Url::parse("about-page://index").value().port_or_default(), std::nullopt);
}

TEST(Url, RefusesWhatIsNotAnAbsoluteUrl)
{
    // Among the refused: a scheme that starts with a digit, a missing host, a port above 65535 and
    // a port with a letter in it.
    for (const char* text :
        { "", "/relative", "no-scheme", "1http://h", "http://", "https://h:99999/", "http://h:12x/", "ht tp://h" })
        EXPECT_FALSE(shell::Url::parse(text).ok()) << text;
}

}
}
