// The "url" argument of the page's open_external_url command.

#include "fuzz_check.h"
#include "web/external_url.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    auto accepted = tessaly::web::accept_external_url(tessaly::fuzz::text(data, size));
    if (!accepted)
        return 0;
    for (unsigned char c : *accepted)
        tessaly::fuzz::check(c >= 0x20 && c != 0x7f, "an accepted URL has no control character");
    // Trimming is done once and for all: an accepted URL is accepted as it is.
    auto again = tessaly::web::accept_external_url(*accepted);
    tessaly::fuzz::check(again && *again == *accepted, "an accepted URL is accepted unchanged");
    return 0;
}
