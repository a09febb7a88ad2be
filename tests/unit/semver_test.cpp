/*
 * Checks that version texts are parsed strictly, written back unchanged and ordered.
 */
#include "semver/version.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using semver::Version;

TEST(Semver, ParsesValidVersions)
{
    auto version = Version::parse("1.0.13").value();
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, 0u);
    EXPECT_EQ(version.patch, 13u);
    EXPECT_TRUE(version.pre_release.empty());

    // The pre-release is split at its dots into parts, while the build metadata stays one text.
    auto full = Version::parse("2.10.0-rc.1+build.5").value();
    EXPECT_EQ(full.pre_release, (std::vector<std::string> { "rc", "1" }));
    EXPECT_EQ(full.build, "build.5");
    EXPECT_EQ(full.to_string(), "2.10.0-rc.1+build.5");
}

TEST(Semver, RefusesInvalidVersions)
{
    // The last number is 2 to the power of 64, one more than 64 bits can hold: it must be refused,
    // not wrapped round to 0.
    for (const char* text : { "", "1", "1.0", "1.0.0.0", "01.0.0", "1.02.0", "1.0.0-", "1.0.0-01", "1.0.0+",
             "1.0.0-a..b", "1.0.0-a_b", "a.b.c", "1.0.0 ", "-1.0.0", "v1.0.0", "18446744073709551616.0.0" })
        EXPECT_FALSE(Version::parse(text).ok()) << text;
}

TEST(Semver, PrecedenceFollowsSemVer)
{
    // In increasing order, as SemVer 2.0.0 lists them, then build metadata last.
    const char* ordered[] = { "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
        "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.0+a", "1.0.0+b", "1.0.13", "1.1.0", "2.0.0", "10.0.0" };
    // Compares neighbours in both directions. beta.2 before beta.11 shows that numeric parts
    // compare as numbers, since as text "11" would come first.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto lower = Version::parse(ordered[i]).value();
        auto higher = Version::parse(ordered[i + 1]).value();
        EXPECT_LT(lower, higher) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(higher, lower) << ordered[i + 1] << " > " << ordered[i];
    }
    EXPECT_EQ(Version::parse("1.2.3-x.7").value(), Version::parse("1.2.3-x.7").value());
}

}
}
