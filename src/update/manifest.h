#pragma once

// The release manifest an update endpoint answers with, in its static form
// (one entry per platform) or its dynamic form (one download for the asker).

#include "semver/version.h"
#include "shell/result.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::update {

struct PlatformEntry {
    std::string url;
    std::string signature;
};

struct Manifest {
    semver::Version version;
    std::optional<std::string> notes;
    // RFC 3339 text as received.
    std::optional<std::string> pub_date;
    // Present in the static form only.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    // The dynamic form's download.
    std::optional<std::string> url;
    std::optional<std::string> signature;
    nlohmann::json raw;
};

// A response body read as JSON, with the keys that appeared twice in the
// objects a manifest is read from.
struct ManifestDocument {
    nlohmann::json value;
    // Each as the key path of its object followed by the repeated key.
    std::vector<std::vector<std::string>> repeated_keys;
};

// Nothing when the body is not JSON at all.
std::optional<ManifestDocument> read_manifest_document(std::string_view body);

// The manifest, or the first thing wrong with it: "missing field `version`",
// "duplicate field `version`", "invalid type: integer `1`, expected a
// string", the version or date parser's text, or the dynamic form's
// "the `url` field was not set on the updater response".
shell::Result<Manifest> decode_manifest(const ManifestDocument&);

// The download for this platform: the dynamic form's own, or the first of
// `keys` found among the static form's entries. `single_target` names the
// error after the one key a caller asked for.
shell::Result<PlatformEntry> select_platform(const Manifest&, const std::vector<std::string>& keys, bool single_target);

// Checks that text is an RFC 3339 date-time with an offset; the error says
// what is wrong.
shell::Result<void> check_rfc3339(std::string_view text);

}
