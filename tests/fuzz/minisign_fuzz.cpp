// The public key and the signature of an update, as the minisign tool's text
// files: the input is the key file, a zero byte, then the signature file. Both
// reach the verifier in Base64, as they do from the configuration and the
// manifest.

#include "fuzz_check.h"
#include "update/minisign.h"

#include <sodium.h>

#include <string>

namespace {

std::string base64(std::string_view text)
{
    std::string encoded(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
        sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.size() - 1);
    return encoded;
}

}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    auto input = tessaly::fuzz::text(data, size);
    auto zero = input.find('\0');
    auto key = input.substr(0, zero);
    auto signature = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);
    auto checked = tessaly::update::verify_signature("signed data\n", base64(signature), base64(key));
    if (!checked)
        tessaly::fuzz::check(!checked.error().message().empty(), "a refused signature says why");
    // The raw texts themselves are no Base64 at all and must be refused cleanly.
    (void)tessaly::update::verify_signature("signed data\n", signature, key);
    return 0;
}
