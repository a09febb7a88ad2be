// The window-state file, as a user or a crash may have left it.

#include "fuzz_check.h"
#include "state/window_record.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    using namespace tessaly::state;
    auto records = decode_window_records(tessaly::fuzz::text(data, size));
    if (!records)
        return 0;
    auto written = encode_window_records(*records);
    auto again = decode_window_records(written);
    tessaly::fuzz::check(again && *again == *records, "the records written out read back the same");
    tessaly::fuzz::check(encode_window_records(*again) == written, "writing the same records gives the same text");
    return 0;
}
