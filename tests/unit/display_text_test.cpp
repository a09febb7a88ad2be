#include "repeated_text.h"
#include "text/display_text.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tessaly {
namespace {

using testing::repeated;

TEST(DisplayText, MakesPageTextFitForTheDesktop)
{
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    };
    const Case cases[] = {
        { "Blue in Green", 1024, "Blue in Green" },
        // A NUL is dropped like every control character, not the end of the text.
        { std::string("Blue\0in\x01Green\x7f", 14), 1024, "BlueinGreen" },
        { "a\tb\nc\rd", 1024, "abcd" },
        // C1 controls (U+0085, U+009B) go too; other characters stay.
        { "x\xC2\x85y\xC2\x9Bz \xC3\xA9", 1024, "xyz \xC3\xA9" },
        // Bytes that are not UTF-8, and an encoded lone surrogate, become U+FFFD
        // each, and what follows them survives.
        { "a\xFF"
          "b",
            1024,
            "a\xEF\xBF\xBD"
            "b" },
        { "a\xED\xA0\x80"
          "b",
            1024,
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "b" },
        { "\xC3", 1024, "\xEF\xBF\xBD" },
        // Cut after the limit's characters, never inside one.
        { repeated("\xF0\x9F\x8E\xB5", 5), 3, repeated("\xF0\x9F\x8E\xB5", 3) },
        { repeated("\xC3\xA9", 2000), 1024, repeated("\xC3\xA9", 1024) },
        { "abc", 0, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::display_text(c.in, { .max_characters = c.max }), c.out) << c.in;
    EXPECT_EQ(text::display_text("a\nb\tc", { .keep_line_breaks = true }), "a\nbc");
    EXPECT_TRUE(text::is_valid_utf8(text::display_text(std::string(4096, '\xC3'))));
}

TEST(DisplayText, EscapesMarkup)
{
    EXPECT_EQ(text::markup_escaped(R"(<b>x</b> & <a href="file:///etc">'y'</a>)"),
        "&lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=&quot;file:///etc&quot;&gt;&apos;y&apos;&lt;/a&gt;");
    EXPECT_EQ(text::markup_escaped("plain"), "plain");
    // HTML shows apostrophes as they are.
    EXPECT_EQ(text::markup_escaped(R"(can't <"go">)", text::Apostrophes::Kept), "can't &lt;&quot;go&quot;&gt;");
}

}
}
