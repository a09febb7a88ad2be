// The argument text of the page's sync_dock_playback_state command.

#include "fuzz_check.h"
#include "web/playback_payload.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    auto raw = tessaly::fuzz::text(data, size);
    // The bridge hands the decoder only argument texts that are JSON objects.
    auto parsed = nlohmann::json::parse(raw, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return 0;
    auto decoded = tessaly::web::decode_playback_payload(raw, "state", "sync_dock_playback_state");
    if (decoded)
        tessaly::fuzz::check(parsed.contains("state"), "a state is decoded only when one is given");
    else
        tessaly::fuzz::check(!decoded.error().message().empty(), "a refusal says why");
    return 0;
}
