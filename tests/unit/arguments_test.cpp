/*
 * Drives the argument reader with JSON calls and checks both what it returns and what it rejects
 * the call with. A Reading holds an Invoke whose reject callback records the message and counts
 * the calls. Arguments reads from that Invoke under a command name, and nested() yields further
 * readers whose failures count against the same call. So a reader's result, the recorded message
 * and failed() have to agree, whichever reader met the bad value.
 */
#include "shell/arguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tessaly::shell {
namespace {

using nlohmann::json;

// One call's reader over `args`; what it rejected the call with lands in `rejected`.
struct Reading {
    // The callback captures `this`, so a Reading has to stay where it was built: a copied or moved
    // one would still write into the original object.
    explicit Reading(json args)
    {
        invoke.args = std::move(args);
        invoke.reject = [this](std::string error) {
            ++rejections;
            rejected = std::move(error);
        };
    }
    Invoke invoke;
    std::string rejected;
    // Kept apart from the text because a second rejection would overwrite `rejected`; the counter
    // is what shows it.
    int rejections = 0;
};

TEST(Arguments, OneRuleForAbsentNullAndWrongTypeAtTheTopAndInNestedObjects)
{
    using Read = std::function<std::optional<json>(Arguments&)>;
    auto required_text = [](Arguments& args) -> std::optional<json> { return args.required<std::string>("text"); };
    auto optional_text = [](Arguments& args) -> std::optional<json> { return args.optional<std::string>("text"); };
    // nested() hands back a reader even when `options` is absent. The error comes from the read
    // that follows and names the full path, `options.text`.
    auto nested_text = [](Arguments& args) -> std::optional<json> {
        auto options = args.nested("options");
        return options.required<std::string>("text");
    };
    auto nested_optional = [](Arguments& args) -> std::optional<json> {
        auto options = args.nested("options");
        return options.optional<std::uint64_t>("icon");
    };
    // Each level adds its key to the path, so a missing value here is reported as `options.at.x`.
    auto twice_nested = [](Arguments& args) -> std::optional<json> {
        auto outer = args.nested("options");
        auto inner = outer.nested("at");
        return inner.required<double>("x");
    };
    struct Case {
        const char* name;
        Read read;
        json args;
        std::optional<json> value;
        std::string error;
    };
    // An empty error means the call must not be rejected, so nullopt with an empty error is an
    // optional key that is absent or null. Values are compared as JSON, where numbers match across
    // number types: the unsigned 7 that was read equals the plain 7 in the table, and the integer
    // 2 read as a double equals 2.0.
    const Case cases[] = {
        { "valid", required_text, { { "text", "Play" } }, "Play", "" },
        { "absent", required_text, json::object(), std::nullopt,
            "invalid args `text` for command `new`: command new missing required key text" },
        { "null", required_text, { { "text", nullptr } }, std::nullopt,
            "invalid args `text` for command `new`: invalid type: null, expected a string" },
        { "wrong type", required_text, { { "text", 5 } }, std::nullopt,
            "invalid args `text` for command `new`: invalid type: integer `5`, expected a string" },
        { "optional absent", optional_text, json::object(), std::nullopt, "" },
        { "optional null", optional_text, { { "text", nullptr } }, std::nullopt, "" },
        { "optional wrong type", optional_text, { { "text", true } }, std::nullopt,
            "invalid args `text` for command `new`: invalid type: boolean `true`, expected a string" },
        { "nested valid", nested_text, { { "options", { { "text", "Play" } } } }, "Play", "" },
        { "nested absent", nested_text, { { "options", json::object() } }, std::nullopt,
            "invalid args `options.text` for command `new`: command new missing required key options.text" },
        { "nested object absent", nested_text, json::object(), std::nullopt,
            "invalid args `options.text` for command `new`: command new missing required key options.text" },
        { "nested null", nested_text, { { "options", { { "text", nullptr } } } }, std::nullopt,
            "invalid args `options.text` for command `new`: invalid type: null, expected a string" },
        { "nested wrong type", nested_text, { { "options", { { "text", 1.5 } } } }, std::nullopt,
            "invalid args `options.text` for command `new`: invalid type: floating point `1.5`, expected a string" },
        { "nested object of a wrong type", nested_text, { { "options", json::array() } }, std::nullopt,
            "invalid args `options` for command `new`: invalid type: sequence, expected a map" },
        { "nested optional null", nested_optional, { { "options", { { "icon", nullptr } } } }, std::nullopt, "" },
        { "nested optional valid", nested_optional, { { "options", { { "icon", 7u } } } }, 7, "" },
        { "nested optional wrong type", nested_optional, { { "options", { { "icon", -7 } } } }, std::nullopt,
            "invalid args `options.icon` for command `new`: invalid type: integer `-7`, expected u64" },
        { "two levels", twice_nested, { { "options", { { "at", { { "x", 2 } } } } } }, 2.0, "" },
        { "two levels absent", twice_nested, { { "options", { { "at", json::object() } } } }, std::nullopt,
            "invalid args `options.at.x` for command `new`: command new missing required key options.at.x" },
    };
    for (const auto& c : cases) {
        // A rejection sticks to its call, so a row gets its own Reading and reader; sharing them
        // would let one failing row silence those after it.
        Reading reading(c.args);
        Arguments args(reading.invoke, "new");
        EXPECT_EQ(c.read(args), c.value) << c.name;
        EXPECT_EQ(reading.rejected, c.error) << c.name;
        // Asked of the outer reader on purpose: in the nested rows the inner one meets the error,
        // and the outer has to know of it.
        EXPECT_EQ(args.failed(), !c.error.empty()) << c.name;
        EXPECT_LE(reading.rejections, 1) << c.name;
    }
}

// `kind` has the wrong type and is read first, so its message is the one that stays. The later
// reads would succeed or fail differently on their own, yet they return nullopt without a word.
TEST(Arguments, TheFirstErrorRejectsTheCallOnceAndLaterReadsGiveNothing)
{
    Reading reading({ { "kind", 1 }, { "options", { { "text", "Play" } } }, { "id", "x" } });
    Arguments args(reading.invoke, "new");
    EXPECT_EQ(args.required<std::string>("kind"), std::nullopt);
    // Made after the failure, this reader still gives nothing for `options.text`, although "Play"
    // is there and of the right type.
    auto options = args.nested("options");
    EXPECT_EQ(options.required<std::string>("text"), std::nullopt);
    EXPECT_EQ(args.required<std::string>("id"), std::nullopt);
    // On its own this would be rejected as a missing key; here it must neither raise the count nor
    // replace the message.
    EXPECT_EQ(args.required<std::string>("missing"), std::nullopt);
    EXPECT_TRUE(options.failed());
    EXPECT_EQ(reading.rejections, 1);
    EXPECT_EQ(reading.rejected, "invalid args `kind` for command `new`: invalid type: integer `1`, expected a string");
}

}
}
