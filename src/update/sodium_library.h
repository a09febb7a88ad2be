#pragma once

// libsodium, opened when the updater checks its first signature.

#include "shell/result.h"

#include <sodium.h>

namespace tessaly::update {

struct SodiumLibrary {
    decltype(&sodium_init) init = nullptr;
    decltype(&sodium_base642bin) base642bin = nullptr;
    decltype(&crypto_sign_verify_detached) sign_verify_detached = nullptr;
    decltype(&crypto_generichash) generichash = nullptr;
};

// Loaded and initialised once; safe from any thread.
const shell::Result<const SodiumLibrary*>& sodium_library();

}
