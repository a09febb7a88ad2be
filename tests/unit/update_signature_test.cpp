/*
 * Checks the verification of minisign signatures with freshly made keys. Signature and key are
 * text files of several lines, wrapped as a whole in Base64, and the line with the binary data is
 * Base64 once more. The helpers unwrap such a file, change a line or a byte, and wrap it again, so
 * that each refusal comes from one known change. One key pair is shared by the whole suite and is
 * only read by the tests.
 */
#include "update/minisign.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using testing::base64;
using testing::MinisignKey;
using testing::SignatureForm;
using update::verify_signature;

std::string decoded(const std::string& text)
{
    // Decoded data is never longer than its Base64 text, so a buffer of the text's size is enough;
    // it is cut to the real length afterwards.
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
        &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    bytes.resize(length);
    return bytes;
}

// A minisign file's lines (signature or key), changed by `edit`, encoded again.
std::string edited(const std::string& signature, const std::function<void(std::vector<std::string>&)>& edit)
{
    std::vector<std::string> lines;
    std::string text = decoded(signature);
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    edit(lines);
    std::string joined;
    for (const auto& line : lines)
        joined += line + "\n";
    return base64(joined);
}

// Changes one byte inside a Base64 line's decoded bytes.
std::string flip_byte(const std::string& line, std::size_t index)
{
    auto bytes = decoded(line);
    // Flipping the lowest bit is certain to change the byte and keeps the length, so the line
    // still decodes and the failure comes from the content. The index must lie within the decoded
    // bytes.
    bytes[index] = static_cast<char>(bytes[index] ^ 0x01);
    return base64(bytes);
}

class SignatureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { key = std::make_unique<MinisignKey>(); }
    static void TearDownTestSuite() { key.reset(); }
    // Created before the first test of the suite and released after the last one, so the tests
    // must not depend on a particular key.
    static inline std::unique_ptr<MinisignKey> key;
    const std::string data = "release archive bytes\n";
};

TEST_F(SignatureTest, AcceptsBothSignatureFormsOfTheTool)
{
    for (auto form : { SignatureForm::Prehashed, SignatureForm::Legacy }) {
        auto signature = key->sign(data, form);
        std::string algorithm;
        (void)edited(signature, [&](auto& lines) { algorithm = decoded(lines[1]).substr(0, 2); });
        // The tool writes "ED" for the hashed form and "Ed" for the legacy one.
        EXPECT_EQ(algorithm, form == SignatureForm::Legacy ? "Ed" : "ED");
        auto verified = verify_signature(data, signature, key->public_key());
        EXPECT_TRUE(verified) << (form == SignatureForm::Legacy ? "legacy: " : "prehashed: ")
                              << (verified ? "" : verified.error().message());
    }
}

TEST_F(SignatureTest, AcceptsKeysAndSignaturesWithCarriageReturns)
{
    // Adds a carriage return before each newline inside the decoded file and encodes the result,
    // so the outer Base64 stays valid and only the line endings differ.
    auto crlf = [](const std::string& file) {
        std::string text;
        for (char c : decoded(file))
            text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return base64(text);
    };
    EXPECT_TRUE(verify_signature(data, crlf(key->sign(data)), crlf(key->public_key())));
}

TEST_F(SignatureTest, RefusesWhatTheKeyDidNotSign)
{
    // A second key pair has another key id, which is compared before the signature itself and
    // therefore gives its own error.
    MinisignKey other;
    auto signature = key->sign(data);
    struct Case {
        const char* name;
        std::string data;
        std::string signature;
        std::string pubkey;
        std::string error;
    } cases[] = {
        { "other data", data + "x", signature, key->public_key(), "The signature verification failed" },
        { "other data, legacy form", "", key->sign(data, SignatureForm::Legacy), key->public_key(),
            "The signature verification failed" },
        { "another key", data, other.sign(data), key->public_key(),
            "The signature was created with a different key than the one provided" },
        { "trusted comment changed", data,
            edited(signature, [](auto& lines) { lines[2] = "trusted comment: timestamp:0\tfile:evil"; }),
            key->public_key(), "The signature verification failed" },
        { "global signature changed", data, edited(signature, [](auto& lines) { lines[3] = flip_byte(lines[3], 5); }),
            key->public_key(), "The signature verification failed" },
        { "signature bytes changed", data, edited(signature, [](auto& lines) { lines[1] = flip_byte(lines[1], 40); }),
            key->public_key(), "The signature verification failed" },
        // "Ed" instead of "ED": the signature is then checked over the data
        // itself, which the tool did not sign.
        { "algorithm lowered", data,
            edited(signature,
                [](auto& lines) {
                    auto bytes = decoded(lines[1]);
                    bytes[1] = 'd';
                    lines[1] = base64(bytes);
                }),
            key->public_key(), "The signature verification failed" },
        { "unknown algorithm", data,
            edited(signature,
                [](auto& lines) {
                    // Neither "ED" nor "Ed" remains, so the refusal comes from the algorithm check
                    // and not from the cryptography.
                    auto bytes = decoded(lines[1]);
                    bytes[0] = 'X';
                    lines[1] = base64(bytes);
                }),
            key->public_key(), "Unexpected signature algorithm" },
        { "key of another algorithm", data, signature,
            edited(key->public_key(),
                [](auto& lines) {
                    // Turns the key's "Ed" into "ED". That marks a hashed signature but is not
                    // accepted as the algorithm of a key.
                    auto bytes = decoded(lines[1]);
                    bytes[1] = 'D';
                    lines[1] = base64(bytes);
                }),
            "This signature algorithm is not supported by this implementation" },
        { "signature line missing", data, edited(signature, [](auto& lines) { lines.erase(lines.begin() + 1); }),
            key->public_key(), "Invalid encoding in minisign data" },
        { "signature line too short", data,
            edited(signature, [](auto& lines) { lines[1] = base64(decoded(lines[1]).substr(0, 70)); }),
            key->public_key(), "Invalid encoding in minisign data" },
        { "no trusted comment", data, edited(signature, [](auto& lines) { lines[2] = "comment: x"; }),
            key->public_key(), "Invalid encoding in minisign data" },
        { "key line not Base64", data, signature, base64("untrusted comment: k\n!!!!\n"),
            "Invalid encoding in minisign data" },
        { "signature not UTF-8", data, base64("\xff\xfe\n"), key->public_key(),
            "The signature " + base64("\xff\xfe\n")
                + " could not be decoded, please check if it is a valid base64 string. The signature must be the "
                  "contents of the `.sig` file produced by the release tooling, as a string." },
    };
    for (const auto& c : cases) {
        auto verified = verify_signature(c.data, c.signature, c.pubkey);
        ASSERT_FALSE(verified) << c.name;
        EXPECT_EQ(verified.error().message(), c.error) << c.name;
    }
}

TEST_F(SignatureTest, TextThatIsNotBase64GivesTheDecodersError)
{
    // The second text is a complete group of four characters with a stray padding sign behind it,
    // so the decoder has to be strict about padding.
    for (const std::string& text : { std::string("not base64 at all"), std::string("QUJD=") }) {
        // Each text is tried once as the signature and once as the key, with the other argument
        // valid, so that both inputs are shown to pass through the decoder.
        auto as_signature = verify_signature(data, text, key->public_key());
        auto as_key = verify_signature(data, key->sign(data), text);
        ASSERT_FALSE(as_signature);
        ASSERT_FALSE(as_key);
        // Looks just for the word "base64", leaving the rest of the decoder's wording open.
        EXPECT_NE(as_signature.error().message().find("base64"), std::string::npos) << as_signature.error().message();
        EXPECT_NE(as_key.error().message().find("base64"), std::string::npos) << as_key.error().message();
    }
}

}
}
