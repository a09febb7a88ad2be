/*
 * Compares the JSON literal made from a text, quotes included, with the exact expected output.
 */
#include "shell/json_literal.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(JsonStringLiteral, EscapesWhatJsonRequiresAndNothingElse)
{
    struct Case {
        std::string text;
        std::optional<std::string> literal;
    };
    // Of the two control bytes in one case, 0x1f must be escaped while 0x7f passes through raw.
    // Text that is not valid UTF-8, such as a lone 0xc3, gives no literal.
    const Case cases[] = {
        { "", R"("")" },
        { "plain", R"("plain")" },
        { "say \"hi\"", R"("say \"hi\"")" },
        { "back\\slash", R"("back\\slash")" },
        { "line\nbreak\ttab\r", R"("line\nbreak\ttab\r")" },
        { std::string("nul\0byte", 8), R"("nul\u0000byte")" },
        { "\x1f\x7f", "\"\\u001f\x7f\"" },
        { "</script>", R"("</script>")" },
        { "ünï €😀", "\"ünï €😀\"" },
        { "bad \xc3", std::nullopt },
        { "\xff", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::json_string_literal(c.text), c.literal) << c.text;
}

}
}
