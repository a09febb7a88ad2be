#include "update/signed_release.h"

#include "semver/version.h"

#include <algorithm>

namespace tessaly::update {

namespace {

// Longer comments are cut in the error: the text ends up in a dialog.
constexpr std::size_t signed_release_shown_length = 120;

std::vector<std::string_view> signed_release_fields(std::string_view comment)
{
    std::vector<std::string_view> fields;
    while (true) {
        auto space = comment.find(' ');
        fields.push_back(comment.substr(0, space));
        if (space == std::string_view::npos)
            return fields;
        comment.remove_prefix(space + 1);
    }
}

// The comment as a dialog can show it: control characters (minisign's own
// default comment has tabs) become spaces.
std::string signed_release_shown(std::string_view comment)
{
    std::string shown;
    for (char c : comment.substr(0, signed_release_shown_length)) {
        auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7f ? ' ' : c;
    }
    if (comment.size() > signed_release_shown_length)
        shown += "...";
    if (shown.empty())
        return "unnamed";
    return shown;
}

bool names_offered_release(std::string_view comment, const OfferedRelease& offered)
{
    auto fields = signed_release_fields(comment);
    if (fields.size() != 3 || fields[0] != signed_program_name)
        return false;
    auto signed_version = semver::Version::parse(fields[1]);
    auto offered_version = semver::Version::parse(offered.version);
    // Build metadata counts too: the archive must be exactly the offered release.
    if (!signed_version || !offered_version || !(signed_version.value() == offered_version.value())
        || fields[1] != signed_version.value().to_string())
        return false;
    const auto& accepted = offered.accepted_platforms;
    return std::find(accepted.begin(), accepted.end(), fields[2]) != accepted.end();
}

}

std::string signed_release_comment(std::string_view version, std::string_view platform)
{
    return std::string(signed_program_name) + " " + std::string(version) + " " + std::string(platform);
}

shell::Result<void> check_signed_release(std::string_view trusted_comment, const OfferedRelease& offered)
{
    if (names_offered_release(trusted_comment, offered))
        return {};
    return shell::Error("the signed release is " + signed_release_shown(trusted_comment) + ", not the offered "
        + offered.version + " for " + offered.platform);
}

}
