/*
 * Turns the JSON text of a release description into a checked Manifest and picks the download
 * entry for the caller's platform keys from it. The text passes through read_manifest_document,
 * decode_manifest and select_platform, in that order. Parsing also notes repeated keys, and
 * decoding refuses those that would make a field it reads ambiguous. Decoding makes sure that
 * there is either a platform map or a top-level URL with its signature, which selection relies on
 * without testing again.
 */
#include "update/manifest.h"

#include "shell/arguments.h"
#include "shell/url.h"

#include <algorithm>
#include <set>

namespace tessaly::update {

namespace {

using nlohmann::json;

// Walks the parser's events to find keys given twice in one object; the
// parsed value itself keeps only the last of them, so they are invisible
// afterwards.
class RepeatedKeyFinder {
public:
    bool operator()(int, json::parse_event_t event, json& parsed)
    {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start:
            // Each open object or array has a frame, named after the key that led to it. For a url
            // repeated under platforms and then linux, the frames are the unnamed root, platforms
            // and linux, and the reported path is platforms, linux, url.
            m_frames.push_back({ {}, m_pending });
            // Containers directly inside an array have no key, so they go by this placeholder
            // until a key event replaces it.
            m_pending = "[]";
            break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            m_frames.pop_back();
            m_pending = "[]";
            break;
        case json::parse_event_t::key: {
            auto key = parsed.get<std::string>();
            if (!m_frames.back().keys.insert(key).second) {
                std::vector<std::string> path;
                // Starts at 1 to leave out the root's frame, which has no name.
                for (std::size_t i = 1; i < m_frames.size(); ++i)
                    path.push_back(m_frames[i].name);
                path.push_back(key);
                m_repeated.push_back(std::move(path));
            }
            m_pending = key;
            break;
        }
        case json::parse_event_t::value:
            if (!m_frames.empty() && m_pending != "[]")
                m_pending = "[]";
            break;
        }
        // True keeps the element; false would make the parser drop it from the value.
        return true;
    }

    std::vector<std::vector<std::string>> take() { return std::move(m_repeated); }

private:
    struct Frame {
        std::set<std::string> keys;
        std::string name;
    };
    std::vector<Frame> m_frames;
    std::string m_pending;
    std::vector<std::vector<std::string>> m_repeated;
};

shell::Error duplicate(std::string_view field)
{
    return shell::Error("duplicate field `" + std::string(field) + "`");
}

shell::Error missing(std::string_view field)
{
    return shell::Error("missing field `" + std::string(field) + "`");
}

// An optional string field; null reads as absent.
shell::Result<std::optional<std::string>> optional_string(const json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<std::string>();
    if (!found->is_string())
        return shell::Error(shell::invalid_type(*found, "a string"));
    return std::optional<std::string>(found->get<std::string>());
}

shell::Result<std::optional<std::string>> optional_url(const json& object, const char* key)
{
    auto text = optional_string(object, key);
    if (!text || !text.value())
        return text;
    // Parsed only to refuse a malformed URL; the text is passed on as it was written.
    TRY_VOID(shell::Url::parse(*text.value()));
    return text;
}

shell::Result<PlatformEntry> decode_entry(const json& value)
{
    if (!value.is_object())
        return shell::Error(shell::invalid_type(value, "struct PlatformEntry"));
    TRY(auto url, optional_url(value, "url"));
    TRY(auto signature, optional_string(value, "signature"));
    // Both types are checked before either absence, so an entry of {"signature": 5} fails for the
    // number's type and not for the missing url.
    if (!url)
        return missing("url");
    if (!signature)
        return missing("signature");
    return PlatformEntry { *url, *signature };
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads `width` digits at `at`; -1 when they are not all digits.
int digits(std::string_view text, std::size_t at, std::size_t width)
{
    if (at + width > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (!is_digit(text[i]))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// month must be 1 to 12, as it indexes the table; check_rfc3339 tests that first. February has 29
// days in 2000 and 2024 but 28 in 1900.
int days_in_month(int year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}

std::optional<ManifestDocument> read_manifest_document(std::string_view body)
{
    RepeatedKeyFinder finder;
    ManifestDocument document;
    try {
        // The parser takes its callback by value, so std::ref is needed for the findings to land
        // in finder and not in a copy.
        document.value = json::parse(body.begin(), body.end(), std::ref(finder));
    } catch (const json::exception&) {
        return std::nullopt;
    }
    document.repeated_keys = finder.take();
    return document;
}

shell::Result<void> check_rfc3339(std::string_view text)
{
    auto fail = [&](std::string_view what) {
        return shell::Error("invalid RFC 3339 date-time `" + std::string(text) + "`: " + std::string(what));
    };
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    int year = digits(text, 0, 4);
    // digits vouches only for the characters it read, so here and below the size is tested before
    // the separator after them is indexed.
    if (year < 0 || text.size() < 5 || text[4] != '-')
        return fail("the year could not be parsed");
    int month = digits(text, 5, 2);
    if (month < 1 || month > 12 || text.size() < 8 || text[7] != '-')
        return fail("the month could not be parsed");
    int day = digits(text, 8, 2);
    if (day < 1 || day > days_in_month(year, month))
        return fail("the day could not be parsed");
    if (text.size() < 11 || (text[10] != 'T' && text[10] != 't'))
        return fail("the date and time must be separated by `T`");
    int hour = digits(text, 11, 2);
    if (hour < 0 || hour > 23 || text.size() < 14 || text[13] != ':')
        return fail("the hour could not be parsed");
    int minute = digits(text, 14, 2);
    if (minute < 0 || minute > 59 || text.size() < 17 || text[16] != ':')
        return fail("the minute could not be parsed");
    int second = digits(text, 17, 2);
    // 60 is let through for leap seconds, at any minute.
    if (second < 0 || second > 60)
        return fail("the second could not be parsed");
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        auto start = ++at;
        while (at < text.size() && is_digit(text[at]))
            ++at;
        if (at == start)
            return fail("the fraction of a second could not be parsed");
    }
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size())
        return {};
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int offset_hour = digits(text, at + 1, 2);
        int offset_minute = digits(text, at + 4, 2);
        // For +05:30 at position 19 the hour is at 20, the colon at 22 and the minute at 23, so
        // the text must end at 25; anything after that is refused.
        if (offset_hour >= 0 && offset_hour <= 23 && at + 3 < text.size() && text[at + 3] == ':' && offset_minute >= 0
            && offset_minute <= 59 && at + 6 == text.size())
            return {};
    }
    return fail("the offset could not be parsed");
}

shell::Result<Manifest> decode_manifest(const ManifestDocument& document)
{
    const json& value = document.value;
    if (!value.is_object())
        return shell::Error(shell::invalid_type(value, "struct RemoteRelease"));
    // The length of a path tells its depth: one for the top level, two for a platform's name,
    // three for a field of its entry. Repeats of keys that are not read here are ignored.
    for (const auto& path : document.repeated_keys) {
        if (path.size() == 1 && (path[0] == "version" || path[0] == "name"))
            return duplicate("version");
        if (path.size() == 1
            && (path[0] == "notes" || path[0] == "pub_date" || path[0] == "platforms" || path[0] == "url"
                || path[0] == "signature"))
            return duplicate(path[0]);
        if (path.size() == 2 && path[0] == "platforms")
            return duplicate(path[1]);
        if (path.size() == 3 && path[0] == "platforms" && (path[2] == "url" || path[2] == "signature"))
            return duplicate(path[2]);
    }

    Manifest manifest;
    manifest.raw = value;
    // name is a second spelling of version, so both together are an error, even when they agree.
    if (value.contains("version") && value.contains("name"))
        return duplicate("version");
    auto version_value = value.find("version");
    if (version_value == value.end())
        version_value = value.find("name");
    if (version_value == value.end())
        return missing("version");
    if (!version_value->is_string())
        return shell::Error(shell::invalid_type(*version_value, "a string"));
    std::string_view version_text = version_value->get_ref<const std::string&>();
    // Each leading v goes, so "v1.2.3" and "vv1.2.3" both read as 1.2.3.
    while (version_text.starts_with('v'))
        version_text.remove_prefix(1);
    TRY(manifest.version, semver::Version::parse(version_text));
    TRY(manifest.notes, optional_string(value, "notes"));
    TRY(manifest.pub_date, optional_string(value, "pub_date"));
    if (manifest.pub_date) {
        TRY_VOID(check_rfc3339(*manifest.pub_date));
    }

    // null counts as no map, but an empty map counts as one: the top-level url and signature are
    // then not required, and select_platform finds nothing.
    if (auto platforms = value.find("platforms"); platforms != value.end() && !platforms->is_null()) {
        if (!platforms->is_object())
            return shell::Error(shell::invalid_type(*platforms, "a map"));
        std::map<std::string, PlatformEntry> entries;
        for (const auto& [key, entry_value] : platforms->items()) {
            // One bad entry fails the whole manifest, even when it belongs to another platform.
            TRY(auto entry, decode_entry(entry_value));
            entries.emplace(key, std::move(entry));
        }
        manifest.platforms = std::move(entries);
    }

    TRY(manifest.url, optional_url(value, "url"));
    TRY(manifest.signature, optional_string(value, "signature"));
    if (!manifest.platforms) {
        if (!manifest.url)
            return shell::Error("the `url` field was not set on the updater response");
        if (!manifest.signature)
            return shell::Error("the `signature` field was not set on the updater response");
    }
    return manifest;
}

shell::Result<PlatformEntry> select_platform(
    const Manifest& manifest, const std::vector<std::string>& keys, bool single_target)
{
    // Without a map, decode_manifest has made sure of both fields; a Manifest filled in another
    // way must have them too, as they are read here untested.
    if (!manifest.platforms)
        return PlatformEntry { *manifest.url, *manifest.signature };
    // The order of keys is the order of preference: the first one found wins.
    for (const auto& key : keys) {
        if (auto found = manifest.platforms->find(key); found != manifest.platforms->end())
            return found->second;
    }
    if (single_target && keys.size() == 1)
        return shell::Error("the platform `" + keys.front() + "` was not found in the response `platforms` object");
    // Keys a and b give ["a", "b"]; no keys give [].
    std::string list = "[";
    for (std::size_t i = 0; i < keys.size(); ++i)
        list += (i ? ", \"" : "\"") + keys[i] + "\"";
    list += "]";
    return shell::Error("None of the fallback platforms `" + list + "` were found in the response `platforms` object");
}

}
