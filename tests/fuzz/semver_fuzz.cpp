// Version texts come from the update server's manifest.

#include "fuzz_check.h"
#include "semver/version.h"

using tessaly::semver::Version;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    auto parsed = Version::parse(tessaly::fuzz::text(data, size));
    if (!parsed)
        return 0;
    const Version& version = parsed.value();
    tessaly::fuzz::check(version == version, "a version equals itself");
    // Writing a version out and reading it back gives the same version.
    auto again = Version::parse(version.to_string());
    tessaly::fuzz::check(again.ok(), "a written version parses");
    tessaly::fuzz::check(again.value() == version, "a written version reads back unchanged");
    return 0;
}
