/*
 * Parses, prints and orders semantic versions. Parsing peels the text from the right: the build
 * metadata after the first plus, then the pre-release after the first hyphen of what is left, then
 * the three numbers; the first violation found is returned as an Error. Comparison relies on a
 * rule that parsing enforces, that numeric pre-release identifiers have no leading zeros, so code
 * that fills a Version by hand has to keep it too.
 */
#include "semver/version.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <tuple>

namespace tessaly::semver {

namespace {

// False for empty text. The lambda takes unsigned char because std::isdigit is undefined for
// negative values other than EOF.
bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Refusing empty text is what rejects "1.0.0-" and "1.0.0-rc..1", whose split yields an empty
// part.
bool valid_identifier(std::string_view text)
{
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

shell::Result<std::uint64_t> parse_number(std::string_view text, std::string_view what)
{
    if (!all_digits(text))
        return shell::Error("unexpected character in " + std::string(what) + " version number");
    if (text.size() > 1 && text.front() == '0')
        return shell::Error("invalid leading zero in " + std::string(what) + " version number");
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The text is all digits by now, so a failure here means overflow: 18446744073709551616 is the
    // first value refused.
    if (error != std::errc() || end != text.data() + text.size())
        return shell::Error("value of " + std::string(what) + " version number exceeds u64::MAX");
    return value;
}

// The parts are views into `text`. Empty ones are kept, so "1..2" gives "1", "", "2" and empty
// text gives one empty part, which leaves the refusal to the callers.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::string_view::size_type start = 0;
    while (true) {
        auto end = text.find(separator, start);
        // After the last separator `end` is npos and the count is huge; substr cuts it to what
        // remains.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

}

shell::Result<Version> Version::parse(std::string_view text)
{
    if (text.empty())
        return shell::Error("empty string, expected a semver version");
    Version version;
    // The plus comes before the hyphen because build metadata may hold hyphens: "1.0.0+a-b" has
    // the build "a-b" and no pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = text.substr(plus + 1);
        for (auto part : split(build, '.')) {
            if (!valid_identifier(part))
                return shell::Error("invalid build metadata: " + std::string(build));
        }
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Later hyphens belong to the identifiers: "1.0.0-rc-1" has the single identifier "rc-1".
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = text.substr(dash + 1);
        for (auto part : split(pre, '.')) {
            if (!valid_identifier(part))
                return shell::Error("invalid pre-release identifier: " + std::string(pre));
            // Just wholly numeric identifiers fall under this: "01" is refused, "0a" is not, and
            // build metadata may even be "001".
            if (all_digits(part) && part.size() > 1 && part.front() == '0')
                return shell::Error("invalid leading zero in pre-release identifier");
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto numbers = split(text, '.');
    if (numbers.size() != 3)
        return shell::Error("expected major.minor.patch, found " + std::string(text));
    std::uint64_t* fields[] = { &version.major, &version.minor, &version.patch };
    const char* names[] = { "major", "minor", "patch" };
    for (std::size_t i = 0; i < 3; ++i) {
        TRY(auto number, parse_number(numbers[i], names[i]));
        *fields[i] = number;
    }
    return version;
}

std::string Version::to_string() const
{
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i)
        text += (i == 0 ? "-" : ".") + pre_release[i];
    if (!build.empty())
        text += "+" + build;
    return text;
}

std::strong_ordering Version::operator<=>(const Version& other) const
{
    if (auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); order != 0)
        return order;
    // A version without pre-release identifiers ranks above one with them.
    if (pre_release.empty() != other.pre_release.empty())
        return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < std::min(pre_release.size(), other.pre_release.size()); ++i) {
        const auto& mine = pre_release[i];
        const auto& theirs = other.pre_release[i];
        bool mine_numeric = all_digits(mine);
        bool theirs_numeric = all_digits(theirs);
        if (mine_numeric && theirs_numeric) {
            // Leading zeros are refused at parse time, so length orders first.
            if (auto order = mine.size() <=> theirs.size(); order != 0)
                return order;
        } else if (mine_numeric != theirs_numeric) {
            // A numeric identifier ranks below one with letters or hyphens: "1.0.0-1" comes before
            // "1.0.0-rc".
            return mine_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        // Also settles numbers of equal length, where text order is numeric order: "9" was placed
        // before "10" by length, "10" goes before "12" here.
        if (auto order = mine.compare(theirs) <=> 0; order != 0)
            return order;
    }
    // The shared identifiers are equal, so the shorter list ranks lower: "1.0.0-rc" before
    // "1.0.0-rc.1".
    if (auto order = pre_release.size() <=> other.pre_release.size(); order != 0)
        return order;
    // operator== rests on this result, so versions that differ only in build metadata are unequal.
    return build.compare(other.build) <=> 0;
}

}
