/*
 * Checks a minisign signature over a block of data and hands back its trusted comment once that is
 * proven too. The key and the signature take the same path: Base64 to text, text to lines, then a
 * fixed-size binary line cut into algorithm tag, key id and payload. verify_signature then makes
 * two Ed25519 checks with the one public key, first over the data or its hash, then over the data
 * signature plus the comment. Decoding already calls into libsodium through sodium(), so the
 * library check has to come before any parsing.
 */
#include "update/minisign.h"

#include "text/text.h"
#include "update/sodium_library.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::update {

namespace {

constexpr std::size_t algorithm_size = 2;
constexpr std::size_t key_id_size = 8;
constexpr std::size_t key_size = crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t signature_size = crypto_sign_BYTES;
constexpr std::string_view trusted_prefix = "trusted comment: ";
// No space after the colon, unlike the trusted prefix, so a first line with an empty comment is
// accepted.
constexpr std::string_view untrusted_prefix = "untrusted comment:";

shell::Error invalid_encoding()
{
    return shell::Error("Invalid encoding in minisign data");
}

// Only reached once verify_signature found the library loaded.
const SodiumLibrary& sodium()
{
    return *sodium_library().value();
}

shell::Result<std::vector<unsigned char>> decode_base64(std::string_view text)
{
    // Three bytes for each full group of four characters, plus three for a partial group: 56
    // characters get 45 bytes of room for the 42 they decode to.
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Because an end pointer is passed, the decoder reports where it stopped instead of failing on
    // trailing characters; comparing it with the end of the text rejects them.
    if (sodium().base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return shell::Error("Invalid base64 input: `" + std::string(text) + "` is not standard padded Base64");
    bytes.resize(length);
    return bytes;
}

// Exactly `size` bytes of Base64, or nothing.
std::optional<std::vector<unsigned char>> decode_exact(std::string_view text, std::size_t size)
{
    auto bytes = decode_base64(text);
    if (!bytes || bytes.value().size() != size)
        return std::nullopt;
    return std::move(bytes).value();
}

// The lines of a text file; a line feed ends each, optionally after a carriage return.
std::vector<std::string_view> lines_of(std::string_view text)
{
    // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and
    // "b": the final line feed adds no empty line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The text of a Base64-encoded minisign file.
shell::Result<std::string> decode_file(std::string_view base64)
{
    TRY(auto bytes, decode_base64(base64));
    std::string text(bytes.begin(), bytes.end());
    if (!text::is_valid_utf8(text)) {
        return shell::Error("The signature " + std::string(base64)
            + " could not be decoded, please check if it is a valid base64 string. The signature must be the "
              "contents of the `.sig` file produced by the release tooling, as a string.");
    }
    return text;
}

struct PublicKey {
    std::array<unsigned char, key_id_size> key_id {};
    std::array<unsigned char, key_size> key {};
};

// The second line must decode to 2 + 8 + 32 = 42 bytes: tag, key id, key. The exact size is what
// keeps the copies below in bounds. Lines after the second are ignored.
shell::Result<PublicKey> parse_public_key(std::string_view base64)
{
    TRY(auto text, decode_file(base64));
    auto lines = lines_of(text);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix))
        return invalid_encoding();
    auto bytes = decode_exact(lines[1], algorithm_size + key_id_size + key_size);
    if (!bytes)
        return invalid_encoding();
    if (std::memcmp(bytes->data(), "Ed", algorithm_size) != 0)
        return shell::Error("This signature algorithm is not supported by this implementation");
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + algorithm_size, key_id_size);
    std::memcpy(key.key.data(), bytes->data() + algorithm_size + key_id_size, key_size);
    return key;
}

// The tag decides whether `signature` covers the data or its hash; `global_signature` covers
// `signature` followed by `trusted_comment`.
struct Signature {
    bool prehashed = false;
    std::array<unsigned char, key_id_size> key_id {};
    std::array<unsigned char, signature_size> signature {};
    std::string trusted_comment;
    std::array<unsigned char, signature_size> global_signature {};
};

shell::Result<Signature> parse_signature(std::string_view base64)
{
    TRY(auto text, decode_file(base64));
    auto lines = lines_of(text);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return invalid_encoding();
    // 2 + 8 + 64 = 74 bytes; the global signature on the fourth line is a bare 64 bytes without
    // tag or key id.
    auto bytes = decode_exact(lines[1], algorithm_size + key_id_size + signature_size);
    auto global = decode_exact(lines[3], signature_size);
    if (!bytes || !global)
        return invalid_encoding();
    Signature signature;
    // The tags differ only in the case of the second letter, so the comparison must stay
    // case-sensitive.
    if (std::memcmp(bytes->data(), "ED", algorithm_size) == 0)
        signature.prehashed = true;
    else if (std::memcmp(bytes->data(), "Ed", algorithm_size) != 0)
        return shell::Error("Unexpected signature algorithm");
    std::memcpy(signature.key_id.data(), bytes->data() + algorithm_size, key_id_size);
    std::memcpy(signature.signature.data(), bytes->data() + algorithm_size + key_id_size, signature_size);
    // The signed bytes hold the comment without its prefix; leaving the prefix in would make the
    // global check fail.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::memcpy(signature.global_signature.data(), global->data(), signature_size);
    return signature;
}

bool ed25519_verifies(const std::array<unsigned char, signature_size>& signature, const unsigned char* message,
    std::size_t length, const PublicKey& key)
{
    return sodium().sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

}

shell::Result<std::string> verify_signature(
    std::string_view data, std::string_view signature_base64, std::string_view pubkey_base64)
{
    if (!sodium_library())
        return shell::Error("The signature verification failed");
    TRY(auto key, parse_public_key(pubkey_base64));
    TRY(auto signature, parse_signature(signature_base64));
    // Matching ids prove nothing by themselves; a mismatch just gets a clearer error than a failed
    // signature check would.
    if (key.key_id != signature.key_id)
        return shell::Error("The signature was created with a different key than the one provided");

    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash {};
    const unsigned char* message = bytes;
    std::size_t message_length = data.size();
    if (signature.prehashed) {
        // A null key of length 0 asks for the unkeyed hash, and the full 64-byte buffer makes it
        // BLAKE2b-512. The signature is then checked over those 64 bytes, whatever the size of the
        // data.
        sodium().generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
        message = hash.data();
        message_length = hash.size();
    }
    if (!ed25519_verifies(signature.signature, message, message_length, key))
        return shell::Error("The signature verification failed");

    // The trusted comment is covered by the global signature, over the data
    // signature followed by the comment's text.
    std::vector<unsigned char> global_message(signature.signature.begin(), signature.signature.end());
    // The data signature comes first, then the comment: a 9-character comment gives a message of
    // 64 + 9 = 73 bytes. This binds the comment to this one signature, so it cannot be moved to
    // another.
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!ed25519_verifies(signature.global_signature, global_message.data(), global_message.size(), key))
        return shell::Error("The signature verification failed");
    return std::move(signature.trusted_comment);
}

}
