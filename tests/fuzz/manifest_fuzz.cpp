// The release manifest an update endpoint answers with.

#include "fuzz_check.h"
#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    using namespace tessaly::update;
    auto document = read_manifest_document(tessaly::fuzz::text(data, size));
    if (!document)
        return 0;
    auto manifest = decode_manifest(*document);
    // Refusing a document is a normal outcome here, but it has to come with a non-empty message.
    if (!manifest) {
        tessaly::fuzz::check(!manifest.error().message().empty(), "a refused manifest says why");
        return 0;
    }
    auto entry = select_platform(manifest.value(), { "linux-x86_64", "linux-x86_64-app" }, false);
    // A manifest with a url of its own has to yield an entry for the given platform keys; without
    // one, selection may fail.
    if (manifest.value().url)
        tessaly::fuzz::check(entry.ok(), "the dynamic form always has its download");
    return 0;
}
