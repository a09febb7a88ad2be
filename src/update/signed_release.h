#pragma once

// Which release a signed archive is. Every archive is signed with a trusted
// comment of one fixed form, "<program> <version> <platform key>" (for
// example "tessaly 1.0.14 linux-x86_64"), which the minisign global signature
// covers. Checking it after the signature binds the archive to the offer: a
// server cannot hand out an old, genuinely signed archive as a newer release,
// nor one built for another platform or program.

#include "shell/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace tessaly::update {

// The program name every release's trusted comment starts with.
inline constexpr std::string_view signed_program_name = "tessaly";

// The trusted comment a release of `version` for `platform` is signed with.
std::string signed_release_comment(std::string_view version, std::string_view platform);

struct OfferedRelease {
    // The offered version, semantic-version text.
    std::string version;
    // The platform key named in errors: the manifest entry's key.
    std::string platform;
    // Every platform key this machine accepts; `platform` is among them.
    std::vector<std::string> accepted_platforms;
};

// Accepts a verified trusted comment that names this program, exactly the
// offered version and an accepted platform. Otherwise fails with "the signed
// release is <what the comment says>, not the offered <version> for <platform>".
shell::Result<void> check_signed_release(std::string_view trusted_comment, const OfferedRelease&);

}
