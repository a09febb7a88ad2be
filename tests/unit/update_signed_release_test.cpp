/*
 * Checks that a download is accepted only when its signed comment names the same program, version
 * and platform as the offer. The first tests sign a short text with a throwaway key, let
 * verify_signature return the comment and hand that to check_signed_release. The fixture tests go
 * through Updater instead: serve() puts an archive on a local HTTP server, offer() describes it,
 * and download() or download_and_install() must accept or refuse it. Offers are written by hand,
 * so their version can be made to disagree with the signature.
 */
#include "local_http_server.h"
#include "update/minisign.h"
#include "update/signed_release.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tessaly {
namespace {

using testing::HttpResponse;
using testing::LocalHttpServer;
using testing::MinisignKey;
using testing::ScratchDirectory;
using testing::SignatureForm;
namespace fs = std::filesystem;

const std::string signed_release_data = "the release archive";

// The list holds both names accepted for this platform, so a comment ending in either one passes,
// while a refusal quotes just the middle field, `linux-x86_64`.
update::OfferedRelease offered_1_0_14()
{
    return { "1.0.14", "linux-x86_64", { "linux-x86_64-app", "linux-x86_64" } };
}

// The match is exact: a pre-release or build suffix, a leading `v`, a capital letter, a doubled
// space or a trailing word is enough for a refusal.
TEST(SignedRelease, TheCommentMustNameThisProgramTheOfferedVersionAndThisPlatform)
{
    MinisignKey key;
    const std::string refused_prefix = "the signed release is ";
    const std::string refused_suffix = ", not the offered 1.0.14 for linux-x86_64";
    struct Case {
        std::string comment;
        // Empty when accepted; otherwise what the error says the release is.
        std::string refused_as;
    } cases[] = {
        { "tessaly 1.0.14 linux-x86_64", "" },
        { "tessaly 1.0.14 linux-x86_64-app", "" },
        { "tessaly 1.0.13 linux-x86_64", "tessaly 1.0.13 linux-x86_64" },
        { "tessaly 1.0.15 linux-x86_64", "tessaly 1.0.15 linux-x86_64" },
        { "tessaly 1.0.14-rc.1 linux-x86_64", "tessaly 1.0.14-rc.1 linux-x86_64" },
        { "tessaly 1.0.14+other linux-x86_64", "tessaly 1.0.14+other linux-x86_64" },
        { "tessaly v1.0.14 linux-x86_64", "tessaly v1.0.14 linux-x86_64" },
        { "tessaly 1.0.14 linux-aarch64", "tessaly 1.0.14 linux-aarch64" },
        { "tessaly 1.0.14 darwin-aarch64", "tessaly 1.0.14 darwin-aarch64" },
        { "otherplayer 1.0.14 linux-x86_64", "otherplayer 1.0.14 linux-x86_64" },
        { "Tessaly 1.0.14 linux-x86_64", "Tessaly 1.0.14 linux-x86_64" },
        { "tessaly 1.0.14 linux-x86_64 extra", "tessaly 1.0.14 linux-x86_64 extra" },
        { "tessaly  1.0.14 linux-x86_64", "tessaly  1.0.14 linux-x86_64" },
        { "tessaly 1.0.14", "tessaly 1.0.14" },
        { "1.0.14", "1.0.14" },
    };
    // The comment is really signed and read back first, so the check gets what verify_signature
    // returned and not the literal from the table.
    for (const auto& c : cases) {
        auto comment = update::verify_signature(
            signed_release_data, key.sign(signed_release_data, SignatureForm::Prehashed, c.comment), key.public_key());
        ASSERT_TRUE(comment) << c.comment << ": " << comment.error().message();
        ASSERT_EQ(comment.value(), c.comment);
        auto checked = update::check_signed_release(comment.value(), offered_1_0_14());
        if (c.refused_as.empty()) {
            // Google Test evaluates the streamed text only on failure, so error() is not called
            // for an accepted comment.
            EXPECT_TRUE(checked) << c.comment << ": " << checked.error().message();
            continue;
        }
        ASSERT_FALSE(checked) << c.comment;
        EXPECT_EQ(checked.error().message(), refused_prefix + c.refused_as + refused_suffix);
    }
}

TEST(SignedRelease, ACommentWithoutTheFormIsRefusedLikeAnotherRelease)
{
    MinisignKey key;
    // The tool's own comment: a time stamp and the file name, tab-separated.
    auto comment = update::verify_signature(signed_release_data, key.sign(signed_release_data), key.public_key());
    ASSERT_TRUE(comment) << comment.error().message();
    ASSERT_TRUE(comment.value().starts_with("timestamp:")) << comment.value();
    auto checked = update::check_signed_release(comment.value(), offered_1_0_14());
    ASSERT_FALSE(checked);
    const auto& text = checked.error().message();
    EXPECT_TRUE(text.starts_with("the signed release is timestamp:")) << text;
    EXPECT_TRUE(text.ends_with(", not the offered 1.0.14 for linux-x86_64")) << text;
    // The message quotes the comment, but the tab that separates the comment's fields must not
    // reach it.
    EXPECT_EQ(text.find('\t'), std::string::npos) << text;

    // With nothing to quote, the message says `unnamed` where the comment would stand.
    auto empty = update::check_signed_release("", offered_1_0_14());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "the signed release is unnamed, not the offered 1.0.14 for linux-x86_64");
}

TEST(SignedRelease, ACommentEditedAfterSigningFailsTheSignatureItself)
{
    MinisignKey key;
    auto signature = key.sign_release(signed_release_data, "1.0.13");
    // The signature travels as base64 of the whole signature text, so it is decoded, edited and
    // encoded again.
    auto text = testing::from_base64(signature);
    auto at = text.find("trusted comment: tessaly 1.0.13 linux-x86_64");
    ASSERT_NE(at, std::string::npos) << text;
    // Both strings have 31 characters and stop after the version, so ` linux-x86_64` and the lines
    // around it stay as they were signed.
    text.replace(at, std::string("trusted comment: tessaly 1.0.13").size(), "trusted comment: tessaly 1.0.15");
    auto verified = update::verify_signature(signed_release_data, testing::base64(text), key.public_key());
    ASSERT_FALSE(verified);
    // The edited comment would satisfy an offer of 1.0.15, so the signature has to catch it:
    // minisign signs the trusted comment along with the signature of the data.
    EXPECT_EQ(verified.error().message(), "The signature verification failed");
}

TEST(SignedRelease, TheCommentFormIsProgramVersionPlatform)
{
    EXPECT_EQ(update::signed_release_comment("1.0.14", "linux-x86_64"), "tessaly 1.0.14 linux-x86_64");
    // What signed_release_comment writes must pass check_signed_release, so the two have to change
    // together.
    EXPECT_TRUE(
        update::check_signed_release(update::signed_release_comment("1.0.14", "linux-x86_64"), offered_1_0_14()));
}

// The updater applies the rule to every download, with this platform's keys.
class SignedDownloadTest : public ::testing::Test {
protected:
    // One key pair serves the whole suite, while the server and the two scratch folders are new
    // for each test.
    static void SetUpTestSuite() { key = std::make_unique<MinisignKey>(); }
    static void TearDownTestSuite() { key.reset(); }

    update::Updater updater(const std::string& running = "1.0.13") const
    {
        shell::UpdaterSettings settings;
        // The tests of this fixture never call check(), so nothing has to answer at `/m`.
        settings.endpoints = { server.url("/m") };
        settings.pubkey = key->public_key();
        update::UpdaterEnvironment environment;
        environment.current_version = running;
        // Program and temporary folder both lie in scratch directories, so an install can be tried
        // for real and its leftovers counted.
        environment.executable_path = (apps / "Tessaly" / "tessaly").string();
        environment.target = "linux";
        environment.arch = "x86_64";
        environment.temp_directory = temp.path().string();
        return update::Updater::create(settings, environment).value();
    }

    update::UpdateOffer offer(const std::string& version, const std::string& signature) const
    {
        // `version` and `signature` come from the caller and need not agree; the other fields
        // describe an ordinary update from 1.0.13.
        update::UpdateOffer offer;
        offer.version = version;
        offer.current_version = "1.0.13";
        offer.download_url = server.url("/download");
        offer.signature = signature;
        offer.platform = "linux-x86_64";
        return offer;
    }

    void serve(const update::Bytes& archive)
    {
        HttpResponse response;
        response.body = std::string(archive.begin(), archive.end());
        server.on("/download", response);
    }

    static inline std::unique_ptr<MinisignKey> key;
    LocalHttpServer server;
    ScratchDirectory apps;
    ScratchDirectory temp;
};

TEST_F(SignedDownloadTest, AnOldGenuineArchiveOfferedAsNewerIsRefused)
{
    update::Bytes archive(signed_release_data.begin(), signed_release_data.end());
    serve(archive);
    // The second case is the one the test is named for: the signature is genuine and 1.0.15 is
    // newer than the running 1.0.13, so the signed comment alone gives the old archive away. An
    // empty `error` means the download must succeed.
    struct Case {
        std::string offered;
        std::string signature;
        std::string error;
    } cases[] = {
        { "1.0.14", key->sign_release(archive, "1.0.14"), "" },
        { "1.0.15", key->sign_release(archive, "1.0.13"),
            "the signed release is tessaly 1.0.13 linux-x86_64, not the offered 1.0.15 for linux-x86_64" },
        { "1.0.14", key->sign_release(archive, "1.0.14", "linux-aarch64"),
            "the signed release is tessaly 1.0.14 linux-aarch64, not the offered 1.0.14 for linux-x86_64" },
    };
    for (const auto& c : cases) {
        auto bytes = updater().download(offer(c.offered, c.signature), nullptr, nullptr);
        if (c.error.empty()) {
            ASSERT_TRUE(bytes) << bytes.error().message();
            EXPECT_EQ(bytes.value(), archive);
        } else {
            ASSERT_FALSE(bytes) << c.offered;
            EXPECT_EQ(bytes.error().message(), c.error);
        }
    }
}

TEST_F(SignedDownloadTest, AnOfferThatIsNotNewerIsNotEvenDownloaded)
{
    update::Bytes archive(signed_release_data.begin(), signed_release_data.end());
    serve(archive);
    // Equal counts as not newer, and 1.0.13-rc.1 is a pre-release that sorts before 1.0.13. The
    // signature names the offered version each time, so the version order is the one reason left
    // to refuse.
    for (const auto* version : { "1.0.13", "1.0.12", "1.0.13-rc.1" }) {
        auto bytes = updater().download(offer(version, key->sign_release(archive, version)), nullptr, nullptr);
        ASSERT_FALSE(bytes) << version;
        EXPECT_EQ(bytes.error().message(),
            "the offered release " + std::string(version) + " is not newer than the running 1.0.13");
    }
    // The archive was there to be fetched, so an empty request list shows that the refusal came
    // before any transfer.
    EXPECT_TRUE(server.requests().empty());

    // A page that asked for downgrades gets the older release it asked for.
    auto older = offer("1.0.12", key->sign_release(archive, "1.0.12"));
    older.allow_downgrades = true;
    auto bytes = updater().download(older, nullptr, nullptr);
    ASSERT_TRUE(bytes) << bytes.error().message();
}

TEST_F(SignedDownloadTest, ARightlySignedBundleWithoutTheProgramLeavesTheInstalledOneAlone)
{
    testing::write_file(apps / "Tessaly" / "tessaly", "old program");
    fs::permissions(apps / "Tessaly" / "tessaly", fs::perms::owner_all);
    // The archive is well formed and signed, but its one file is called `tessaly.bak`, and a name
    // that merely begins like the program's must not be installed.
    auto archive = testing::build_tar_gz({ { "Top/", testing::TarEntry::Kind::Directory, "", 0755 },
        { "Top/tessaly.bak", testing::TarEntry::Kind::File, "new program", 0755 } });
    serve(archive);
    auto client = updater();
    auto installed = client.download_and_install(offer("1.0.14", key->sign_release(archive)), nullptr, nullptr);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "the update holds no executable file `tessaly`");
    EXPECT_EQ(testing::read_file(apps / "Tessaly" / "tessaly"), "old program");
    // The installed program must be alone in its folder: no backup and no half-written replacement
    // may remain beside it, nor anything in the temporary folder.
    EXPECT_EQ(ScratchDirectory::entries_of(apps / "Tessaly"), std::vector<std::string> { "tessaly" });
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

}
}
