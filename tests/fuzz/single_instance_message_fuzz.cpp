// The message a second launch leaves on the single-instance socket.

#include "app/single_instance_message.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    auto decoded = tessaly::app::decode_second_launch(tessaly::fuzz::text(data, size));
    if (!decoded)
        return 0;
    tessaly::fuzz::check(!decoded->arguments.empty(), "a message always gives at least one argument");
    // The round trip starts from the decoded message, not the raw bytes, so an input may be
    // spelled differently from what the encoder writes as long as both decode alike.
    auto again = tessaly::app::decode_second_launch(tessaly::app::encode_second_launch(*decoded));
    tessaly::fuzz::check(again && *again == *decoded, "a message written again reads back the same");
    return 0;
}
