// The calling page's address, as the access rules classify it. The input is the
// page's address; a second part after a zero byte, when there is one, stands in
// for the app address.

#include "fuzz_check.h"
#include "web/access_rules.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    auto input = tessaly::fuzz::text(data, size);
    std::string_view page = input;
    std::string_view app = "https://music.example.com/";
    if (auto zero = input.find('\0'); zero != std::string_view::npos) {
        page = input.substr(0, zero);
        app = input.substr(zero + 1);
    }
    static const std::vector<std::string> schemes { "about-page" };
    auto first = tessaly::web::classify_origin(page, app, schemes);
    auto second = tessaly::web::classify_origin(page, app, schemes);
    tessaly::fuzz::check(first == second, "the classification is a function of its input");
    return 0;
}
