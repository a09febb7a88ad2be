/*
 * Calls the about-page scheme handler in process and inspects the status, headers and body it
 * answers with. Icon answers are recognised by fields read out of the PNG header, page answers by
 * searching the HTML text. Three tests pass the version along with each request, while the last
 * gives it once, when the handler is made, and then sends a request without it. The tests share no
 * state.
 */
#include "menu/about_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {
namespace {

std::uint32_t big_endian(const std::string& bytes, std::size_t at)
{
    // Most significant byte first: 00 00 00 80 gives 128. The cast to unsigned char keeps a byte
    // of 0x80 or more from sign-extending into the higher bits.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// The icon as its PNG header describes it: "<width>x<height> depth <bits>
// colour type <type>".
std::string png_header(const std::string& png)
{
    // 33 bytes are the 8-byte signature and a whole IHDR chunk: 4 for the length, 4 for the type,
    // 13 of data and 4 of checksum. Testing the size first keeps the offsets read below, 16 to 25,
    // inside the string.
    if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0)
        return "not a PNG";
    return std::to_string(big_endian(png, 16)) + "x" + std::to_string(big_endian(png, 20)) + " depth "
        + std::to_string(static_cast<unsigned char>(png[24])) + " colour type "
        + std::to_string(static_cast<unsigned char>(png[25]));
}

TEST(AboutPageScheme, AnswersTheIconForAnyAddressHoldingItsNameAndThePageForEveryOther)
{
    struct Case {
        std::string uri;
        bool icon;
    };
    // The name is looked for in the whole address, so a query, a fragment or the longer icon.pngx
    // counts, but letter case matters and ICON.PNG gets the page.
    const std::vector<Case> cases {
        { "about-page://index", false },
        { "about-page://help", false },
        { "about-page://", false },
        { "about-page://index/deeper?q=1#top", false },
        { "about-page://ICON.PNG", false },
        { "about-page://icon.png", true },
        { "about-page://index?x=icon.png", true },
        { "about-page://index#icon.png", true },
        { "about-page://assets/icon.pngx", true },
    };
    for (const auto& [uri, icon] : cases) {
        SCOPED_TRACE(uri);
        for (const char* method : { "GET", "POST" }) {
            auto response = menu::serve_about_page({ uri, method }, "1.0.13");
            EXPECT_EQ(response.status, 200);
            using Headers = std::vector<std::pair<std::string, std::string>>;
            EXPECT_EQ(response.headers, (Headers { { "Content-Type", icon ? "image/png" : "text/html" } }));
            if (icon)
                EXPECT_EQ(png_header(response.body), "128x128 depth 8 colour type 6");
            else
                EXPECT_TRUE(response.body.starts_with("<!doctype html>")) << response.body.substr(0, 40);
        }
    }
}

TEST(AboutPageScheme, WritesTheConfiguredVersionIntoThePageOrNothingWithoutOne)
{
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases {
        { "1.0.13", R"(<div class="version" id="version">Version 1.0.13</div>)" },
        { "2.0.0-beta.1", R"(<div class="version" id="version">Version 2.0.0-beta.1</div>)" },
        { std::nullopt, R"(<div class="version" id="version">Version </div>)" },
    };
    for (const auto& [version, line] : cases) {
        auto page = menu::serve_about_page({ "about-page://index", "GET" }, version).body;
        EXPECT_NE(page.find(line), std::string::npos) << page;
        // The placeholder has to go even when there is no version to put in its place.
        EXPECT_EQ(page.find("{{VERSION}}"), std::string::npos);
    }
}

TEST(AboutPageScheme, ThePageShowsTheIconNameVersionAndCreditInThatOrder)
{
    auto page = menu::serve_about_page({ "about-page://index", "GET" }, "1.0.13").body;
    std::size_t at = 0;
    for (const char* part : { "<meta charset=\"UTF-8\">", "<style>", "</style>",
             R"(<img class="icon" src="about-page://icon.png">)", R"(<div class="name">Tessaly</div>)",
             R"(<div class="version" id="version">)", R"(<div class="description">)", "<br>", "<a href=\"https://" }) {
        auto found = page.find(part, at);
        // Stop at the first missing part: npos as the next starting point would make the later
        // searches fail too.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part;
        at = found;
    }
}

TEST(AboutPageScheme, TheHandlerKeepsItsVersion)
{
    auto handler = menu::about_page_handler("3.1.4");
    auto page = handler({ "about-page://index", "GET" }).body;
    EXPECT_NE(page.find(">Version 3.1.4<"), std::string::npos);
}

}
}
