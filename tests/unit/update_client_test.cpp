/*
 * Runs the updater's check and download against a local HTTP server and compares both the results
 * and the requests that reached it. A test first gives the server its answers, then builds an
 * Updater through the fixture, calls check() or download(), and looks at server.requests()
 * afterwards. The base fixture supplies settings, environment, manifest and a key pair shared by a
 * whole suite; the download and deadline fixtures derive from it and add ready-made offers or slow
 * answers. Tests about time measure it on the steady clock against upper bounds.
 */
#include "local_http_server.h"
#include "update/http_client.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

namespace tessaly {
namespace {

using nlohmann::json;
using shell::UpdaterSettings;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LocalHttpServer;
using testing::MinisignKey;
using update::CheckOptions;
using update::DownloadOptions;
using update::UpdateOffer;
using update::Updater;
using update::UpdaterEnvironment;

// The placeholders stay in the string until check() renders it: with the fixture's environment it
// becomes /api/desktop/linux-x86_64/1.0.13.
const std::string endpoint_path = "/api/desktop/{{target}}-{{arch}}/{{current_version}}";

HttpResponse json_response(const json& body, int status = 200)
{
    HttpResponse response;
    response.status = status;
    response.headers = { { "Content-Type", "application/json" } };
    response.body = body.dump();
    return response;
}

HttpResponse status_only(int status, std::string reason)
{
    HttpResponse response;
    response.status = status;
    response.reason = std::move(reason);
    return response;
}

// environment() feeds updater(), which updater_for() wraps for the common case of one path on the
// local server.
class UpdateClientTest : public ::testing::Test {
protected:
    // Making a pair starts an external tool, so it happens once per suite and not once per test.
    // Derived fixtures inherit these two functions, so their suites each make and drop a pair of
    // their own through the same static pointer.
    static void SetUpTestSuite() { key = std::make_unique<MinisignKey>(); }
    static void TearDownTestSuite() { key.reset(); }

    UpdaterEnvironment environment(const std::string& version = "1.0.13") const
    {
        UpdaterEnvironment env;
        env.current_version = version;
        // Only the path is built; no file is created there. Updater::create() still needs a path
        // from which it can derive a bundle folder, here the scratch folder's Tessaly.
        env.executable_path = (scratch / "Tessaly" / "tessaly").string();
        env.target = "linux";
        env.arch = "x86_64";
        env.temp_directory = scratch.path().string();
        return env;
    }

    Updater updater(std::vector<std::string> endpoints, const std::string& version = "1.0.13") const
    {
        UpdaterSettings settings;
        settings.endpoints = std::move(endpoints);
        settings.pubkey = key->public_key();
        auto made = Updater::create(settings, environment(version));
        // A gtest ASSERT cannot be used in a function that returns a value, so a failed create()
        // is thrown and gtest reports the exception as the test's failure.
        if (!made)
            throw std::runtime_error(made.error().message());
        return std::move(made).value();
    }

    Updater updater_for(const std::string& path) const { return updater({ server.url(path) }); }

    json manifest(const std::string& version, const std::string& download_path = "/download") const
    {
        // nlohmann::json makes an object of a braced list only if its elements are all pairs that
        // start with a string. The extra braces around the single platform entry are therefore
        // needed: without them "platforms" would become an array. The key linux-x86_64 matches
        // target and arch in environment().
        return { { "version", version }, { "notes", "Better" }, { "pub_date", "2026-01-02T03:04:05Z" },
            { "platforms",
                { { "linux-x86_64", { { "url", server.url(download_path) }, { "signature", "c2ln" } } } } } };
    }

    static inline std::unique_ptr<MinisignKey> key;
    testing::ScratchDirectory scratch;
    // gtest builds a new fixture object for each test, so a test can count the requests on its own
    // server from zero.
    LocalHttpServer server;
};

TEST_F(UpdateClientTest, AsksTheRenderedEndpointForJson)
{
    server.on("/api/desktop/linux-x86_64/1.0.13", json_response(manifest("v1.0.14")));
    auto offer = updater_for(endpoint_path).check();
    ASSERT_TRUE(offer) << offer.error().message();
    ASSERT_TRUE(offer.value());
    // The manifest says v1.0.14; the offer carries the version without the leading v, while
    // raw_json below keeps the manifest as it was sent.
    EXPECT_EQ(offer.value()->version, "1.0.14");
    EXPECT_EQ(offer.value()->current_version, "1.0.13");
    EXPECT_EQ(offer.value()->notes, "Better");
    EXPECT_EQ(offer.value()->date, "2026-01-02T03:04:05Z");
    EXPECT_EQ(offer.value()->download_url, server.url("/download"));
    EXPECT_EQ(offer.value()->signature, "c2ln");
    EXPECT_EQ(offer.value()->raw_json, manifest("v1.0.14"));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/desktop/linux-x86_64/1.0.13");
    EXPECT_EQ(requests[0].headers["accept"], "application/json");
    EXPECT_EQ(requests[0].headers["user-agent"], update::http::user_agent());
    // The line above compares with the same function the client uses and would follow any change
    // to it; this one pins a part of the text itself.
    EXPECT_NE(requests[0].headers["user-agent"].find("updater"), std::string::npos);
}

TEST_F(UpdateClientTest, SendsExtraHeadersAndKeepsTheirAccept)
{
    server.on("/m", json_response(manifest("1.0.14")));
    CheckOptions options;
    // The caller's Accept has to replace the default application/json, and X-Channel has to be
    // added next to it. The recorded headers are looked up by lower-case names.
    options.headers = { { "Accept", "application/vnd.release+json" }, { "X-Channel", "beta" } };
    ASSERT_TRUE(updater_for("/m").check(options));
    auto request = server.requests().at(0);
    EXPECT_EQ(request.headers["accept"], "application/vnd.release+json");
    EXPECT_EQ(request.headers["x-channel"], "beta");
}

TEST_F(UpdateClientTest, EncodesBuildMetadataOnlyInThePercentEncodedPlaceholder)
{
    // In the endpoint below, %7B%7B and %7D%7D are the percent-encoded braces. The placeholder
    // written that way receives 1.0.13%2Bbuild, while the plain one in the query receives
    // 1.0.13+build with its plus sign untouched. The answer is set for the path alone, but the
    // recorded target includes the query.
    server.on("/v/1.0.13%2Bbuild", json_response(manifest("1.0.14")));
    auto check
        = updater({ server.url("/v/%7B%7Bcurrent_version%7D%7D?plain={{current_version}}") }, "1.0.13+build").check();
    ASSERT_TRUE(check) << check.error().message();
    EXPECT_EQ(server.requests().at(0).target, "/v/1.0.13%2Bbuild?plain=1.0.13+build");
}

TEST_F(UpdateClientTest, ComparesVersionsAfterSelectingThePlatform)
{
    // Without allow_downgrades a version is offered only if it is greater than the running one:
    // 1.0.13 beats 1.0.13-rc.1, and 1.0.13+b2 beats 1.0.13+b1 although SemVer precedence ignores
    // build metadata. With allow_downgrades any different version counts, so 1.0.12 is offered
    // over 1.0.13, but an equal one still is not.
    struct Case {
        std::string version;
        std::string running;
        bool allow_downgrades;
        bool offered;
    } cases[] = {
        { "v1.0.14", "1.0.13", false, true },
        { "1.0.13", "1.0.13", false, false },
        { "1.0.12", "1.0.13", false, false },
        { "1.0.13", "1.0.13-rc.1", false, true },
        { "1.0.13+b2", "1.0.13+b1", false, true },
        { "1.0.12", "1.0.13", true, true },
        { "1.0.13", "1.0.13", true, false },
    };
    server.on("/m", [&](const HttpRequest&) { return json_response(manifest("0.0.0")); });
    for (const auto& c : cases) {
        server.on("/m", json_response(manifest(c.version)));
        CheckOptions options;
        options.allow_downgrades = c.allow_downgrades;
        auto check = updater({ server.url("/m") }, c.running).check(options);
        // A version that is not offered is a successful check with an empty optional, not an
        // error, so success and offer are tested separately.
        ASSERT_TRUE(check) << c.version << ": " << check.error().message();
        EXPECT_EQ(check.value().has_value(), c.offered) << c.version << " over " << c.running;
    }

    // Without an entry for this machine the check fails whatever the version.
    for (const char* version : { "1.0.14", "1.0.0" }) {
        json other = { { "version", version },
            { "platforms", { { "linux-aarch64", { { "url", server.url("/d") }, { "signature", "s" } } } } } };
        server.on("/m", json_response(other));
        auto check = updater_for("/m").check();
        // The error lists both keys that were looked up, the one with the -app suffix first. It
        // has to appear for 1.0.0 too, which shows that the platform is selected before versions
        // are compared.
        ASSERT_FALSE(check);
        EXPECT_EQ(check.error().message(),
            "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the response "
            "`platforms` object");
        // Naming the target in the options selects that manifest entry in place of the machine's
        // own. The version comparison then applies as usual: 1.0.14 is offered over 1.0.13, 1.0.0
        // is not.
        CheckOptions options;
        options.target = "linux-aarch64";
        auto targeted = updater_for("/m").check(options);
        ASSERT_TRUE(targeted);
        EXPECT_EQ(targeted.value().has_value(), std::string(version) == "1.0.14");
    }
}

TEST_F(UpdateClientTest, AsksEndpointsInOrderByTheirAnswers)
{
    // This is the manifest form with the URL at top level and no "platforms" object. It parses as
    // JSON but lacks the signature, so it is an unusable release and not an undecodable body.
    json dynamic_without_signature = { { "version", "1.0.14" }, { "url", server.url("/d") } };
    server.on("/no-content", status_only(204, "No Content"));
    server.on("/error", status_only(500, "Internal Server Error"));
    server.on("/unsigned", json_response(dynamic_without_signature));
    server.on("/good", json_response(manifest("1.0.14")));
    server.on("/not-json", [] {
        HttpResponse response;
        response.body = "<html>maintenance</html>";
        return response;
    }());
    HttpResponse wrong_type = json_response({ { "version", 14 } });
    server.on("/wrong-type", wrong_type);
    // Nothing is expected to listen on this loopback port, so the connection fails and the local
    // server records no request for it.
    std::string closed = "http://127.0.0.1:1/";

    // A 204 ends the check with no offer, a usable release ends it with one, and a body that is
    // not JSON ends it with an error. A 500, a failed connection and JSON that is no valid release
    // move on to the next endpoint. If none is left, the last remembered error is returned, and a
    // 500 does not replace it: for /unsigned, CLOSED, /error the missing signature gives way to
    // the connection error, which survives the final 500. With 500s alone the generic message
    // appears.
    struct Case {
        std::vector<std::string> paths;
        std::string error; // empty: success
        bool offered = false;
        std::vector<std::string> asked;
    } cases[] = {
        { { "/no-content", "/good" }, "", false, { "/no-content" } },
        { { "/error", "/error" }, "Could not fetch a valid release JSON from the remote", false,
            { "/error", "/error" } },
        { { "/unsigned", "/good" }, "", true, { "/unsigned", "/good" } },
        { { "/unsigned", "/error" }, "the `signature` field was not set on the updater response", false,
            { "/unsigned", "/error" } },
        { { "/wrong-type", "/no-content" }, "", false, { "/wrong-type", "/no-content" } },
        { { "/good", "/error" }, "", true, { "/good" } },
        { { "/not-json", "/good" }, "error decoding response body for url (" + server.url("/not-json") + ")", false,
            { "/not-json" } },
        { { "CLOSED", "/good" }, "", true, { "/good" } },
        { { "CLOSED" }, "error sending request for url (" + closed + ")", false, {} },
        { { "/unsigned", "CLOSED", "/error" }, "error sending request for url (" + closed + ")", false,
            { "/unsigned", "/error" } },
    };
    for (const auto& c : cases) {
        std::vector<std::string> endpoints;
        std::string name;
        for (const auto& path : c.paths) {
            endpoints.push_back(path == "CLOSED" ? closed : server.url(path));
            name += path + " ";
        }
        // The server's request log grows over all cases, so only the entries from this index on
        // belong to the current one.
        auto before = server.requests().size();
        auto check = updater(endpoints).check();
        if (c.error.empty()) {
            ASSERT_TRUE(check) << name << check.error().message();
            EXPECT_EQ(check.value().has_value(), c.offered) << name;
        } else {
            ASSERT_FALSE(check) << name;
            EXPECT_EQ(check.error().message(), c.error) << name;
        }
        auto requests = server.requests();
        std::vector<std::string> asked;
        for (auto i = before; i < requests.size(); ++i)
            asked.push_back(requests[i].target);
        // Comparing whole lists checks the order, and also that no endpoint was asked after the
        // one that settled the check.
        EXPECT_EQ(asked, c.asked) << name;
    }
}

TEST_F(UpdateClientTest, EndsHostileAnswersWithAnError)
{
    HttpResponse endless;
    // The body consists of 64 KiB pieces without an end. No timeout or deadline is set in the
    // options below, so the client has to stop by its own limits.
    endless.endless_piece = std::string(64 * 1024, ' ');
    server.on("/endless", endless);
    // This body is valid JSON and finite, a little over 5 MiB, so it must be turned down for its
    // size and not for its content.
    HttpResponse huge = json_response({ { "version", "1.0.14" }, { "notes", std::string(5 << 20, 'x') } });
    server.on("/huge", huge);
    HttpResponse loop = status_only(302, "Found");
    // The redirect points back to its own path, so following it never reaches a final answer.
    loop.headers = { { "Location", "/loop" } };
    server.on("/loop", loop);
    HttpResponse slow = json_response(manifest("1.0.14"));
    slow.delay = std::chrono::seconds(5);
    server.on("/slow", slow);
    HttpResponse hang_up;
    hang_up.hang_up = true;
    server.on("/hang-up", hang_up);

    for (const char* path : { "/endless", "/huge", "/loop", "/hang-up" }) {
        auto started = std::chrono::steady_clock::now();
        auto check = updater_for(path).check();
        ASSERT_FALSE(check) << path;
        // The message has to name the URL that was configured; the text before it differs by
        // failure and is left open.
        EXPECT_NE(check.error().message().find("for url (" + server.url(path) + ")"), std::string::npos)
            << check.error().message();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << path;
    }
    // The redirect loop stops at a bounded depth.
    EXPECT_LE(server.requests().size(), 4u + 12u);

    CheckOptions options;
    // The answer takes 5 s and the timeout is 300 ms, so finishing within the 3 s bound shows that
    // the check did not wait for the answer.
    options.timeout = std::chrono::milliseconds(300);
    auto started = std::chrono::steady_clock::now();
    auto check = updater_for("/slow").check(options);
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().message(), "error sending request for url (" + server.url("/slow") + ")");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST_F(UpdateClientTest, RefusesARenderedEndpointThatIsNotAUrl)
{
    // create() accepts this endpoint; the failure comes from check(), after rendering. That is why
    // the message shows linux where the placeholder stood.
    auto check = updater({ "no-scheme/{{target}}" }).check();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().message(), "relative URL without a base: no-scheme/linux");
}

TEST_F(UpdateClientTest, ObtainingNeedsEndpointsAndABundleFolder)
{
    UpdaterSettings settings;
    auto none = Updater::create(settings, environment());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "Updater does not have any endpoints set.");

    settings.endpoints = { "https://s.example/u" };
    // The bundle is normally the executable's folder, but for an .app layout it is the .app folder
    // three levels up. Shared folders such as /usr/bin and /usr/local/sbin, the root folder, an
    // empty path and a relative path are refused, so that create() fails before any update could
    // be attempted.
    struct Case {
        std::string executable;
        std::string bundle; // empty: cannot be derived
    } cases[] = {
        { "/opt/Tessaly/tessaly", "/opt/Tessaly" },
        { "/Applications/Tessaly.app/Contents/MacOS/tessaly", "/Applications/Tessaly.app" },
        { "/usr/bin/tessaly", "" },
        { "/usr/local/sbin/tessaly", "" },
        { "/tessaly", "" },
        { "", "" },
        { "relative/tessaly", "" },
    };
    for (const auto& c : cases) {
        // The target stays linux for every row, including the .app one, so the layout has to be
        // recognised from the path alone.
        auto env = environment();
        env.executable_path = c.executable;
        auto made = Updater::create(settings, env);
        if (c.bundle.empty()) {
            ASSERT_FALSE(made) << c.executable;
            EXPECT_EQ(made.error().message(), "Failed to determine updater package extract path.");
        } else {
            ASSERT_TRUE(made) << c.executable;
            EXPECT_EQ(made.value().bundle_path(), c.bundle);
        }
    }
}

class UpdateDownloadTest : public UpdateClientTest {
protected:
    // Builds by hand what check() would return, so a download test can choose URL and signature
    // freely and needs no manifest.
    update::UpdateOffer offer_for(const std::string& path, const std::string& signature) const
    {
        update::UpdateOffer offer;
        offer.version = "1.0.14";
        offer.current_version = "1.0.13";
        offer.download_url = server.url(path);
        offer.signature = signature;
        return offer;
    }

    // Filled by the callbacks passed to download(): one entry in each vector per received piece,
    // and a count of completion calls.
    struct Progress {
        std::vector<std::size_t> pieces;
        std::vector<std::optional<std::uint64_t>> totals;
        int finished = 0;
    };
};

TEST_F(UpdateDownloadTest, ReadsTheWholeBodyWithProgressThenVerifiesIt)
{
    // Multiplying by 7 and keeping the low byte runs through all 256 byte values, zero included,
    // before repeating: index 37 gives 259, stored as 3. Text handling or a stop at a zero byte
    // would therefore change the result. The length makes the body arrive in more than one piece.
    std::string archive(300000, '\0');
    for (std::size_t i = 0; i < archive.size(); ++i)
        archive[i] = static_cast<char>(i * 7);
    HttpResponse response;
    response.body = archive;
    server.on("/download", response);

    for (auto form : { testing::SignatureForm::Prehashed, testing::SignatureForm::Legacy }) {
        // The endpoint /m has no answer set: it is there because create() requires one, while
        // download() goes to the offer's URL. The signature carries the trusted comment for the
        // same version and platform as the offer and the environment.
        Progress progress;
        auto bytes = updater_for("/m").download(
            offer_for("/download", key->sign(archive, form, update::signed_release_comment("1.0.14", "linux-x86_64"))),
            [&](std::size_t length, std::optional<std::uint64_t> total) {
                // Completion must not be reported while pieces are still arriving.
                EXPECT_EQ(progress.finished, 0);
                progress.pieces.push_back(length);
                progress.totals.push_back(total);
            },
            [&] { ++progress.finished; });
        ASSERT_TRUE(bytes) << bytes.error().message();
        EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), archive);
        EXPECT_EQ(progress.finished, 1);
        EXPECT_GT(progress.pieces.size(), 1u);
        std::size_t sum = 0;
        for (auto piece : progress.pieces)
            sum += piece;
        EXPECT_EQ(sum, archive.size());
        // An empty optional never equals a number, so this also requires the total to be known at
        // every piece.
        for (auto total : progress.totals)
            EXPECT_EQ(total, archive.size());
    }
    auto request = server.requests().back();
    EXPECT_EQ(request.headers["accept"], "application/octet-stream");
    EXPECT_EQ(request.headers["user-agent"], update::http::user_agent());
}

TEST_F(UpdateDownloadTest, FailsOnStatusSignatureOrSize)
{
    HttpResponse response;
    response.body = "the archive";
    server.on("/download", response);
    // The reason phrases sent here must not show up in the error: the client words 404 as Not
    // Found by itself and has no phrase for 599.
    server.on("/gone", status_only(404, "Gone Fishing"));
    HttpResponse teapot = status_only(599, "Odd");
    server.on("/odd", teapot);
    MinisignKey other;

    // finished tells the stages apart. A bad status fails before the body counts as received, so
    // it stays 0; a bad signature is found only once the whole body is in, so it is 1.
    struct Case {
        std::string path;
        std::string signature;
        std::string error;
        int finished;
    } cases[] = {
        { "/gone", key->sign(std::string("the archive")), "`Download request failed with status: 404 Not Found`", 0 },
        { "/odd", key->sign(std::string("the archive")),
            "`Download request failed with status: 599 <unknown status code>`", 0 },
        { "/download", key->sign(std::string("another archive")), "The signature verification failed", 1 },
        { "/download", other.sign(std::string("the archive")),
            "The signature was created with a different key than the one provided", 1 },
    };
    for (const auto& c : cases) {
        int finished = 0;
        auto bytes = updater_for("/m").download(offer_for(c.path, c.signature), nullptr, [&] { ++finished; });
        ASSERT_FALSE(bytes) << c.path;
        EXPECT_EQ(bytes.error().message(), c.error);
        EXPECT_EQ(finished, c.finished) << c.path;
    }

    HttpResponse endless;
    endless.endless_piece = std::string(64 * 1024, 'x');
    server.on("/endless", endless);
    auto env = environment();
    // The limit is 1048576 bytes, exactly 16 of the 64 KiB pieces, so the body passes it with the
    // 17th. The fixture's updater() offers no way to set this field, hence the settings written
    // out here.
    env.max_download_bytes = 1 << 20;
    UpdaterSettings settings;
    settings.endpoints = { server.url("/m") };
    settings.pubkey = key->public_key();
    auto bounded = Updater::create(settings, env).value();
    auto bytes = bounded.download(offer_for("/endless", "c2ln"), nullptr, nullptr);
    ASSERT_FALSE(bytes);
    EXPECT_NE(bytes.error().message().find("larger than 1048576 bytes"), std::string::npos) << bytes.error().message();
}

}
}

namespace tessaly {
namespace {

// The 30 s delay lies far above the 5 s bounds in the tests, so waiting for the answer cannot pass
// as success.
class UpdateDeadlineTest : public UpdateClientTest {
protected:
    // Two servers that hold a transfer open: one that answers only after
    // 30 s, one that sends a byte every 200 ms (fast enough for any stall
    // detection) for ever.
    void serve_slow_answers()
    {
        HttpResponse stalled = json_response(manifest("1.0.14"));
        stalled.delay = std::chrono::seconds(30);
        server.on("/stalled", stalled);
        HttpResponse trickle;
        // A space is legal whitespace before a JSON value, so what has arrived so far gives no
        // reason to reject the body early.
        trickle.endless_piece = " ";
        trickle.piece_interval = std::chrono::milliseconds(200);
        server.on("/trickle", trickle);
    }
};

TEST_F(UpdateDeadlineTest, AServerThatStallsOrTricklesCannotHoldACheckPastItsDeadline)
{
    serve_slow_answers();
    for (const auto* path : { "/stalled", "/trickle" }) {
        CheckOptions options;
        options.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        auto started = std::chrono::steady_clock::now();
        auto check = updater({ server.url(path) }).check(options);
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(check) << path;
        // The lower bound shows that the check ran until its deadline and did not fail early for
        // another reason. It is a little under 1500 ms because the deadline is fixed just before
        // the clock reading in started.
        EXPECT_GE(took, std::chrono::milliseconds(1400)) << path;
        EXPECT_LT(took, std::chrono::seconds(5)) << path;
    }
}

TEST_F(UpdateDeadlineTest, AStopOfTheCallingTaskEndsACheckOrADownloadAtOnce)
{
    serve_slow_answers();
    for (const auto* path : { "/stalled", "/trickle" }) {
        std::stop_source stop;
        // Read before the helper thread starts; otherwise the new request could already be counted
        // and the helper would wait in vain. The 10 s limit lets the thread end even if no request
        // comes.
        auto asked = server.requests().size();
        auto stopper = std::async(std::launch::async, [&] {
            // Stopped once the server holds the request: the transfer is under way.
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (server.requests().size() == asked && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stop.request_stop();
        });
        CheckOptions check_options;
        check_options.stop = stop.get_token();
        auto started = std::chrono::steady_clock::now();
        auto check = updater({ server.url(path) }).check(check_options);
        EXPECT_FALSE(check) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << path;
        // Waits for the helper, so the stop has certainly been requested when the download below
        // takes its token.
        stopper.get();

        // A download that starts after the stop asks, and waits, for nothing.
        DownloadOptions download_options;
        download_options.stop = stop.get_token();
        UpdateOffer offer;
        offer.version = "1.0.14";
        offer.current_version = "1.0.13";
        offer.download_url = server.url(path);
        offer.signature = "c2ln";
        started = std::chrono::steady_clock::now();
        EXPECT_FALSE(updater({ server.url(path) }).download(offer, nullptr, nullptr, download_options)) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << path;
    }
}

TEST_F(UpdateDeadlineTest, EveryEndpointSharesOneDeadline)
{
    HttpResponse stalled = json_response(manifest("1.0.14"));
    stalled.delay = std::chrono::seconds(30);
    server.on("/first", stalled);
    server.on("/second", stalled);
    CheckOptions options;
    // The deadline is one point in time, not a span per request: what the first endpoint uses up
    // is no longer available to the second.
    options.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    auto started = std::chrono::steady_clock::now();
    auto check = updater({ server.url("/first"), server.url("/second") }).check(options);
    ASSERT_FALSE(check);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    // Running into the deadline has its own message, unlike options.timeout, which in the /slow
    // test above surfaces as an error sending the request.
    EXPECT_EQ(check.error().message(), "the update check did not finish in time");

    // A deadline already passed asks nobody; without one a slow answer is waited for.
    auto before = server.requests().size();
    options.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    ASSERT_FALSE(updater({ server.url("/first") }).check(options));
    EXPECT_EQ(server.requests().size(), before);

    // The delay equals the span that was too short above; with default options the check has to
    // sit it out and return the offer.
    HttpResponse slow = json_response(manifest("1.0.14"));
    slow.delay = std::chrono::milliseconds(1500);
    server.on("/slow", slow);
    auto waited = updater({ server.url("/slow") }).check();
    ASSERT_TRUE(waited) << waited.error().message();
    EXPECT_TRUE(waited.value());
}

}
}
