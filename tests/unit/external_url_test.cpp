/*
 * Checks which texts count as external web addresses: http or https, in any letter case, with
 * something after the slashes. Accepted text comes back trimmed but otherwise unchanged, and
 * refused text gives an empty optional.
 */
#include "web/external_url.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(ExternalUrl, AcceptsHttpAndHttpsInAnyLetterCaseTrimmed)
{
    struct Case {
        const char* text;
        const char* accepted;
    };
    // Trimming covers Unicode blanks such as U+3000 and U+2028 as well as ASCII ones. A space
    // inside the address stays.
    const Case cases[] = {
        { "https://example.com/path?q=1", "https://example.com/path?q=1" },
        { "http://example.com", "http://example.com" },
        { "HTTPS://EXAMPLE.COM", "HTTPS://EXAMPLE.COM" },
        { "hTtP://x", "hTtP://x" },
        { "  https://example.com \n", "https://example.com" },
        { "\t\r\nhttps://example.com\u3000\u00a0", "https://example.com" },
        { "\u2028https://example.com\u2029", "https://example.com" },
        // Not parsed or normalised: what passes is handed on as it is.
        { "https://exa mple.com/a b", "https://exa mple.com/a b" },
        { "https://ü.example/ß", "https://ü.example/ß" },
        { "https:///", "https:///" },
    };
    for (const auto& c : cases) {
        auto accepted = web::accept_external_url(c.text);
        // Stops the test before the empty optional would be dereferenced.
        ASSERT_TRUE(accepted.has_value()) << c.text;
        EXPECT_EQ(*accepted, c.accepted);
    }
}

TEST(ExternalUrl, RefusesEverythingElse)
{
    const char* refused[] = {
        "",
        "   ",
        "mailto:someone@example.com",
        "javascript:alert(1)",
        "file:///etc/passwd",
        "ftp://example.com",
        "example.com",
        "https:/example.com",
        "https://",
        "  https://  ",
        "xhttps://example.com",
        "httpsx://example.com",
        "://example.com",
        "https://exa\nmple.com",
        "https://exa\tmple.com",
        "https://example.com/\x7f",
        "https://example.com/\u0085x",
        "https://example.com/\u009f",
        "http s://example.com",
    };
    for (const char* text : refused)
        EXPECT_FALSE(web::accept_external_url(text).has_value()) << text;
}

}
}
