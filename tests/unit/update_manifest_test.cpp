/*
 * Checks how the updater builds its request addresses and how it reads the release manifest that
 * comes back. The endpoint tests render URL templates and platform keys from one shared set of
 * values. The manifest tests send JSON text through decode, which parses it first and then checks
 * and converts it, and compare the outcome or the exact error text. The last test joins both
 * halves: keys built by platform_keys pick the download entry out of a decoded manifest.
 */
#include "update/endpoint.h"
#include "update/manifest.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using update::EndpointValues;

// The initialisers are positional: version, target, architecture, bundle type. A change to the
// field order in EndpointValues has to be repeated here.
const EndpointValues linux_values { "1.0.13", "linux", "x86_64", "app" };

TEST(UpdateEndpoint, FillsPlainAndPercentEncodedPlaceholders)
{
    struct Case {
        std::string url_template;
        std::string version;
        std::string expected;
    } cases[] = {
        { "https://s.example/api/desktop/{{target}}-{{arch}}/{{current_version}}", "1.0.13",
            "https://s.example/api/desktop/linux-x86_64/1.0.13" },
        { "https://s.example/api/desktop/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D", "1.0.13",
            "https://s.example/api/desktop/linux-x86_64/1.0.13" },
        // Build metadata: "+" is encoded only where the parsed form was.
        { "https://s.example/a/%7B%7Bcurrent_version%7D%7D?v={{current_version}}", "1.0.13+build",
            "https://s.example/a/1.0.13%2Bbuild?v=1.0.13+build" },
        { "https://s.example/{{bundle_type}}/%7B%7Bbundle_type%7D%7D/{{arch}}{{arch}}", "1.0.13",
            "https://s.example/app/app/x86_64x86_64" },
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the "1.0.13+build" version of one case out of the next.
        auto values = linux_values;
        values.current_version = c.version;
        EXPECT_EQ(update::render_endpoint(c.url_template, values), c.expected) << c.url_template;
    }
}

TEST(UpdateEndpoint, EncodesControlPlusAndNonAsciiBytesOfTheVersion)
{
    EXPECT_EQ(update::encode_version("1.0.0-rc.1+b.2"), "1.0.0-rc.1%2Bb.2");
    // Encoding works byte by byte with upper-case hex digits: 0x01 gives %01, 0x7f gives %7F, and
    // the two bytes of one UTF-8 character, c3 and a9, give %C3%A9.
    EXPECT_EQ(update::encode_version("1\x01\x7f\xc3\xa9"), "1%01%7F%C3%A9");
}

TEST(UpdateEndpoint, PlatformKeysWithBundleTypeFirst)
{
    // The order is part of the result: select_platform takes the first key the manifest knows, so
    // the more specific key with the bundle type has to come before the general one.
    EXPECT_EQ(update::platform_keys(linux_values), (std::vector<std::string> { "linux-x86_64-app", "linux-x86_64" }));
    EXPECT_EQ(update::platform_keys({ "1.0.13", "darwin", "aarch64", "app" }),
        (std::vector<std::string> { "darwin-aarch64-app", "darwin-aarch64" }));
}

shell::Result<update::Manifest> decode(const std::string& body)
{
    // The parsed document must still show repeated keys, because decode_manifest sees nothing else
    // and has to report them. A parser that silently kept the last of two "version" fields would
    // break the duplicate cases below.
    auto document = update::read_manifest_document(body);
    // No expected error below has this text, so a test body that is itself malformed JSON shows up
    // as a mismatch instead of passing as a refusal.
    if (!document)
        return shell::Error("not JSON");
    return update::decode_manifest(*document);
}

const std::string platform_entry = R"({"url":"https://dl.example/a.tar.gz","signature":"c2ln"})";

TEST(UpdateManifest, ReadsStaticAndDynamicForms)
{
    // The dynamic form describes one download at the top level. The leading "v" is dropped from
    // the version, and the unknown field "extra" is ignored whatever its shape.
    auto dynamic = decode(R"({"version":"v1.0.14","notes":"Fixes","pub_date":"2026-01-02T03:04:05Z",)"
                          R"("url":"https://dl.example/x.tar.gz","signature":"c2ln","extra":[1,{"a":1}]})");
    ASSERT_TRUE(dynamic) << dynamic.error().message();
    EXPECT_EQ(dynamic.value().version.to_string(), "1.0.14");
    EXPECT_EQ(dynamic.value().notes, "Fixes");
    EXPECT_EQ(dynamic.value().pub_date, "2026-01-02T03:04:05Z");
    EXPECT_FALSE(dynamic.value().platforms);
    EXPECT_EQ(dynamic.value().url, "https://dl.example/x.tar.gz");

    // The static form maps platform keys to downloads. Here "name" stands in for "version", and
    // both leading "v" letters are removed before the version is parsed.
    auto static_form = decode(R"({"name":"vv2.0.0-rc.1","platforms":{"linux-x86_64":)" + platform_entry + "}}");
    ASSERT_TRUE(static_form) << static_form.error().message();
    EXPECT_EQ(static_form.value().version.to_string(), "2.0.0-rc.1");
    EXPECT_FALSE(static_form.value().notes);
    ASSERT_TRUE(static_form.value().platforms);
    EXPECT_EQ(static_form.value().platforms->at("linux-x86_64").signature, "c2ln");
    // The raw document keeps the text as it was received, so the prefix removed from the parsed
    // version is still present here.
    EXPECT_EQ(static_form.value().raw["name"], "vv2.0.0-rc.1");
}

TEST(UpdateManifest, RefusesBrokenManifestsWithTheReadersTexts)
{
    // Some rules the cases fix: "name" and "version" count as one field, so giving both is a
    // duplicate; a repeated platform key is refused even when both entries are identical; without
    // "platforms", "url" and "signature" are both required; and 30 February is refused although
    // its digits have the right shape.
    struct Case {
        std::string body;
        std::string error;
    } cases[] = {
        { R"({"platforms":{}})", "missing field `version`" },
        { R"({"version":"1.0.14","name":"1.0.14","platforms":{}})", "duplicate field `version`" },
        { R"({"version":"1.0.14","version":"1.0.15","platforms":{}})", "duplicate field `version`" },
        { R"({"version":"1.0.14","notes":"a","notes":"b","platforms":{}})", "duplicate field `notes`" },
        { R"({"version":"1.0.14","platforms":{"k":)" + platform_entry + R"(,"k":)" + platform_entry + "}}",
            "duplicate field `k`" },
        { R"({"version":"1.0.14","platforms":{"k":{"url":"https://a/","url":"https://b/","signature":"s"}}})",
            "duplicate field `url`" },
        { R"({"version":14,"platforms":{}})", "invalid type: integer `14`, expected a string" },
        { R"({"version":"1.0.14","notes":true,"platforms":{}})", "invalid type: boolean `true`, expected a string" },
        { R"({"version":"1.0.14","platforms":[]})", "invalid type: sequence, expected a map" },
        { R"({"version":"1.0.14","platforms":{"k":{"url":"https://a/"}}})", "missing field `signature`" },
        { R"({"version":"1.0.14","platforms":{"k":{"url":"/relative","signature":"s"}}})",
            "relative URL without a base: /relative" },
        { R"(["1.0.14"])", "invalid type: sequence, expected struct RemoteRelease" },
        { R"({"version":"1.0.14","signature":"c2ln"})", "the `url` field was not set on the updater response" },
        { R"({"version":"1.0.14","url":"https://dl.example/a"})",
            "the `signature` field was not set on the updater response" },
        { R"({"version":"1.0","platforms":{}})", "expected major.minor.patch, found 1.0" },
        { R"({"version":"1.0.14","pub_date":"2026-02-30T00:00:00Z","platforms":{}})",
            "invalid RFC 3339 date-time `2026-02-30T00:00:00Z`: the day could not be parsed" },
    };
    for (const auto& c : cases) {
        auto manifest = decode(c.body);
        // Stops the test on an accepted manifest, since reading error() next needs a failed
        // result.
        ASSERT_FALSE(manifest) << c.body;
        EXPECT_EQ(manifest.error().message(), c.error) << c.body;
    }
    // Truncated JSON and an HTML page already fail in the parsing step, which reports no text of
    // its own, so only the missing document is checked.
    EXPECT_FALSE(update::read_manifest_document("{\"version\":"));
    EXPECT_FALSE(update::read_manifest_document("<html>"));
}

TEST(UpdateManifest, AcceptsOnlyRfc3339DateTimesWithOffset)
{
    // Covers a real leap day with fractional seconds and an offset, then a lower-case "t" with a
    // negative zero offset.
    for (const char* good : { "2026-01-02T03:04:05Z", "2024-02-29T23:59:59.123456+05:30", "2026-12-31t00:00:00-00:00" })
        EXPECT_TRUE(update::check_rfc3339(good)) << good;
    // Each string breaks one rule, in order: no time, no offset, no leap day in 2025, month 13, a
    // space as separator, hour 24, a dot without digits, an offset without its colon, and trailing
    // text.
    for (const char* bad :
        { "2026-01-02", "2026-01-02T03:04:05", "2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-01-02 03:04:05Z",
            "2026-01-02T24:00:00Z", "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05+0530", "2026-01-02T03:04:05Zjunk" })
        EXPECT_FALSE(update::check_rfc3339(bad)) << bad;
}

TEST(UpdateManifest, SelectsTheFirstKnownPlatform)
{
    // The plain key is listed before the one with the bundle type, so the first choice below must
    // follow the order of the keys and not that of the manifest.
    auto manifest = decode(R"({"version":"1.0.14","platforms":{)"
                           R"("linux-x86_64":{"url":"https://dl.example/plain","signature":"p"},)"
                           R"("linux-x86_64-app":{"url":"https://dl.example/app","signature":"a"},)"
                           R"("linux-aarch64":{"url":"https://dl.example/arm","signature":"r"}}})");
    ASSERT_TRUE(manifest);
    auto keys = update::platform_keys(linux_values);
    EXPECT_EQ(update::select_platform(manifest.value(), keys, false).value().url, "https://dl.example/app");
    EXPECT_EQ(update::select_platform(manifest.value(), { "linux-aarch64" }, true).value().signature, "r");

    // With false as the last argument the keys are a fallback list, and the error quotes all of
    // them in order.
    auto other = update::select_platform(manifest.value(), { "darwin-aarch64-app", "darwin-aarch64" }, false);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(),
        "None of the fallback platforms `[\"darwin-aarch64-app\", \"darwin-aarch64\"]` were found in the response "
        "`platforms` object");
    // With true the caller asked for one platform, and the error names just that key.
    auto single = update::select_platform(manifest.value(), { "windows-x86_64" }, true);
    ASSERT_FALSE(single);
    EXPECT_EQ(
        single.error().message(), "the platform `windows-x86_64` was not found in the response `platforms` object");

    // A dynamic manifest has no platforms to search, so its top-level download is returned and the
    // keys play no part.
    auto dynamic = decode(R"({"version":"1.0.14","url":"https://dl.example/d","signature":"d"})");
    EXPECT_EQ(update::select_platform(dynamic.value(), keys, false).value().url, "https://dl.example/d");
}

}
}
