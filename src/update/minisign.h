#pragma once

// Verification of minisign signatures: the public key and the signature
// both arrive as Base64 of the text files the minisign tool writes.

#include "shell/result.h"

#include <string>
#include <string_view>

namespace tessaly::update {

// Accepts `data` when `signature_base64` is a valid signature of it (over
// the data itself, "Ed", or over its BLAKE2b-512 hash, "ED") by the key of
// `pubkey_base64`, and its trusted comment is signed by the same key. The
// value is that trusted comment, which only now may be believed.
shell::Result<std::string> verify_signature(
    std::string_view data, std::string_view signature_base64, std::string_view pubkey_base64);

}
