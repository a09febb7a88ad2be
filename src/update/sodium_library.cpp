/*
 * Opens libsodium on first use, looks up the functions the updater calls, and keeps the outcome,
 * failure included, for the whole process.
 */
#include "update/sodium_library.h"

#include "update/system_library.h"

namespace tessaly::update {

namespace {

shell::Result<const SodiumLibrary*> load_sodium()
{
    TRY(auto library, SystemLibrary::open(TESSALY_LIBSODIUM_SONAME));
    static SodiumLibrary sodium;
    auto& found = library;
    found.find(sodium.init, "sodium_init");
    found.find(sodium.base642bin, "sodium_base642bin");
    found.find(sodium.sign_verify_detached, "crypto_sign_verify_detached");
    found.find(sodium.generichash, "crypto_generichash");
    TRY_VOID(found.found_all());
    // sodium_init returns 1 when already initialised, so just a negative result is a failure.
    if (sodium.init() < 0)
        return shell::Error("cannot initialise " TESSALY_LIBSODIUM_SONAME);
    return &sodium;
}

}

const shell::Result<const SodiumLibrary*>& sodium_library()
{
    static const auto library = load_sodium();
    return library;
}

}
