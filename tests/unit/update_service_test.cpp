/*
 * Runs the updater service inside a test application and drives it as a page would, against a
 * local HTTP server. Each test starts the application first, then sets the server's answers and
 * sends operations through call. A check returns an update id, a download takes that id and
 * returns an id for the bytes, and an install needs both. Progress reaches the page as scripts on
 * channel 7, which channel_messages turns back into JSON. The program on disk shows whether an
 * installation really took place.
 */
#include "local_http_server.h"
#include "service_call.h"
#include "shell/task_runner.h"
#include "update/updater_service.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace tessaly {
namespace {

using nlohmann::json;
using testing::HttpResponse;
using testing::rejected;
using testing::resolved;

// The 7 must match the "__channel__" number the tests pass as onEvent; with another number
// channel_messages would find nothing.
constexpr auto channel_prefix = "window.__TESSALY_BRIDGE__.__channel(7, ";

// The updater service in a running test application whose page may call
// every operation, against a local update server.
class UpdaterServiceTest : public testing::AppTest {
protected:
    // The version, target and architecture set here decide the path the service requests: the
    // template in start_with_server becomes /update/linux-x86_64/1.0.13, and the tests must
    // register their answers under exactly that path. The executable path points into a scratch
    // directory, so an installation replaces a test file and not the running test program.
    void start(shell::UpdaterSettings settings)
    {
        auto environment = std::make_shared<update::UpdaterEnvironment>();
        environment->current_version = "1.0.13";
        environment->executable_path = (apps / "Tessaly" / "tessaly").string();
        environment->target = "linux";
        environment->arch = "x86_64";
        environment->temp_directory = temp.path().string();
        auto context = testing::one_window_context();
        context.package = { "Tessaly", "1.0.13", "app.tessaly.player" };
        context.updater = std::move(settings);
        start_app(
            [&environment](std::unique_ptr<shell::Platform> owned) {
                shell::Builder builder(std::move(owned));
                builder.manage(environment);
                builder.service(std::make_unique<update::UpdaterService>());
                return builder;
            },
            testing::allowing_everything(context));
    }

    void start_with_server()
    {
        // The last setting is true here, while the test that refuses a plain http endpoint passes
        // false.
        start({ { server.url("/update/{{target}}-{{arch}}/{{current_version}}") }, key.public_key(), true });
        ASSERT_TRUE(running->ready());
    }

    json call(const std::string& operation, const json& args)
    {
        return testing::page_call(*running, *platform, "main", "plugin:updater|" + operation, args.dump());
    }

    // The messages the page's channel 7 received.
    std::vector<json> channel_messages() const
    {
        // A matching script is the prefix, one JSON value and one closing character. The prefix
        // has 39 characters, so a script of 60 characters that carries {"event":"Finished"} yields
        // the 20 characters from position 39. Scripts for other purposes are skipped by the prefix
        // test.
        std::vector<json> messages;
        for (const auto& script : platform->window("main")->scripts()) {
            if (script.starts_with(channel_prefix))
                messages.push_back(json::parse(script.substr(
                    std::string(channel_prefix).size(), script.size() - std::string(channel_prefix).size() - 1)));
        }
        return messages;
    }

    // Signs the text passed in, not the archive it serves, so the caller decides whether
    // verification can succeed. Both routes are registered here, and a test may replace the
    // manifest afterwards while keeping the download.
    void serve_release(const std::string& signature_of)
    {
        // The program sits below a top folder named "Top", yet it is installed into the folder
        // "Tessaly", so the name of the archive's top folder must not matter.
        archive = testing::build_tar_gz({ { "Top/", testing::TarEntry::Kind::Directory, "", 0755 },
            { "Top/tessaly", testing::TarEntry::Kind::File, "new program", 0755 } });
        HttpResponse download;
        download.body = std::string(archive.begin(), archive.end());
        server.on("/download", download);
        HttpResponse manifest;
        manifest.body = json {
            { "version", "1.0.14" }, { "notes", "Notes" }, { "url", server.url("/download") },
            { "signature", key.sign(signature_of) }
        }.dump();
        server.on("/update/linux-x86_64/1.0.13", manifest);
    }

    testing::MinisignKey key;
    testing::LocalHttpServer server;
    testing::ScratchDirectory apps;
    testing::ScratchDirectory temp;
    // Kept after serve_release returns, because a test signs these bytes and compares the reported
    // lengths with their size.
    update::Bytes archive;
};

TEST_F(UpdaterServiceTest, RefusesPlainHttpEndpointsAtStartUp)
{
    // The application never becomes ready with this setting, so the test goes straight to finish
    // and reads the start-up error there. Just the end of the message is compared, as other text
    // comes before the colon.
    start({ { "http://updates.example/u" }, "", false });
    auto result = running->finish();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().ends_with(
        ": The configured updater endpoint must use a secure protocol like `https`."))
        << result.error().message();
}

TEST_F(UpdaterServiceTest, ChecksDownloadsAndInstallsForThePage)
{
    // The old content makes the replacement visible after the installation.
    testing::write_file(apps / "Tessaly" / "tessaly", "old program");
    start_with_server();
    // Called for the archive and the download route. Its manifest, signed over an empty text, is
    // replaced below, because the right signature can be made only once the archive exists.
    serve_release("");
    // The signature must cover the archive served.
    HttpResponse manifest;
    manifest.body = json {
        { "version", "v1.0.14" }, { "notes", "Notes" }, { "pub_date", "2026-01-02T03:04:05+01:00" },
        { "url", server.url("/download") }, { "signature", key.sign_release(archive) }
    }.dump();
    server.on("/update/linux-x86_64/1.0.13", manifest);

    auto offer = call("check", { { "headers", { { "X-Test", "1" } } }, { "timeout", 5000 } });
    ASSERT_TRUE(offer["ok"].get<bool>()) << offer;
    auto value = offer["value"];
    EXPECT_EQ(value["currentVersion"], "1.0.13");
    // The parsed version has lost its "v", while rawJson below still equals the manifest as
    // served.
    EXPECT_EQ(value["version"], "1.0.14");
    EXPECT_EQ(value["date"], "2026-01-02T03:04:05+01:00");
    EXPECT_EQ(value["body"], "Notes");
    EXPECT_EQ(value["rawJson"], json::parse(manifest.body));
    EXPECT_EQ(server.requests().back().headers["x-test"], "1");

    // The answer holds an id for the downloaded bytes, not the bytes themselves; install takes it
    // as bytesRid.
    auto bytes = call("download", { { "rid", value["rid"] }, { "onEvent", { { "__channel__", 7 } } } });
    ASSERT_TRUE(bytes["ok"].get<bool>()) << bytes;
    auto messages = channel_messages();
    // One Started, at least one Progress and one Finished message. How the transfer is split into
    // chunks is not fixed, so more may arrive.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), (json { { "event", "Started" }, { "data", { { "contentLength", archive.size() } } } }));
    EXPECT_EQ(messages.back(), (json { { "event", "Finished" } }));
    std::size_t total = 0;
    // Visits what lies between the first and last message. With five messages, indexes 1 to 3 are
    // added up, and the sum must equal the archive size.
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i]["event"], "Progress");
        total += messages[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(total, archive.size());

    EXPECT_EQ(call("install", { { "updateRid", value["rid"] }, { "bytesRid", bytes["value"] } }), resolved(nullptr));
    EXPECT_EQ(testing::read_file(apps / "Tessaly" / "tessaly"), "new program");
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    // The bytes were used up by the installation.
    EXPECT_EQ(call("install", { { "updateRid", value["rid"] }, { "bytesRid", bytes["value"] } }),
        rejected("downloaded update " + bytes["value"].dump() + " not found"));
}

TEST_F(UpdaterServiceTest, AnEndingProgramStopsThePagesCheckOrDownloadAtOnce)
{
    // The delay is far longer than the test may take, so the transfer is still open when the
    // program is told to stop.
    HttpResponse stalled;
    stalled.delay = std::chrono::seconds(30);
    server.on("/stalled", stalled);
    for (std::string operation : { "check", "download" }) {
        SCOPED_TRACE(operation);
        start_with_server();
        json args = json::object();
        if (operation == "check") {
            server.on("/update/linux-x86_64/1.0.13", stalled);
        } else {
            HttpResponse manifest;
            // The signature covers unrelated text, which does no harm here: the stalled download
            // never gets as far as verification.
            manifest.body = json {
                { "version", "1.0.14" }, { "url", server.url("/stalled") }, { "signature", key.sign("x") }
            }.dump();
            server.on("/update/linux-x86_64/1.0.13", manifest);
            auto offer = call("check", json::object());
            ASSERT_TRUE(offer["ok"].get<bool>()) << offer;
            args = { { "rid", offer["value"]["rid"] }, { "onEvent", { { "__channel__", 7 } } } };
        }
        // Counted after the preparing check, so that the next request seen is the one from the
        // operation under test.
        auto seen = server.requests().size();
        // Sent without waiting for the reply, unlike call, which returns the answer and would sit
        // out the stalled response.
        running->on_main([&] {
            platform->window("main")->simulate_page_call(
                "plugin:updater|" + operation, args.dump(), "http://localhost:3000/", [](std::string) {});
        });
        // Stopping before the request has reached the server would prove nothing about a running
        // transfer, so the test first waits for it, for at most ten seconds.
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.requests().size() == seen && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(server.requests().size(), seen + 1);
        EXPECT_EQ(server.requests().back().target, operation == "check" ? "/update/linux-x86_64/1.0.13" : "/stalled");

        // A transfer that went on would hold the exit for the whole time the
        // program waits for its tasks.
        auto stopping = std::chrono::steady_clock::now();
        EXPECT_TRUE(running->stop().ok());
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, shell::task_stop_limit / 2);
    }
}

TEST_F(UpdaterServiceTest, AnswersNoUpdateAndErrorsAsThePageExpects)
{
    testing::write_file(apps / "Tessaly" / "tessaly", "old program");
    start_with_server();
    serve_release("other bytes than the archive");

    HttpResponse none;
    none.status = 204;
    server.on("/update/linux-x86_64/1.0.13", none);
    // Status 204 means there is no update, which the page sees as a successful call with null.
    EXPECT_EQ(call("check", json::object()), resolved(nullptr));

    HttpResponse static_form;
    static_form.body = json {
        { "version", "1.0.14" },
        { "platforms", { { "linux-x86_64", { { "url", server.url("/download") }, { "signature", "c2ln" } } } } }
    }.dump();
    server.on("/update/linux-x86_64/1.0.13", static_form);
    // A target given by the page is looked up as the one platform, hence the error for a single
    // key. The manifest is served only under the linux-x86_64 path, so the option does not change
    // the requested address.
    EXPECT_EQ(call("check", { { "target", "linux-riscv64" } }),
        rejected("the platform `linux-riscv64` was not found in the response `platforms` object"));

    // Puts the dynamic manifest back, again with a signature that does not match the archive.
    serve_release("other bytes than the archive");

    auto offer = call("check", { { "allowDowngrades", false } });
    ASSERT_TRUE(offer["ok"].get<bool>()) << offer;
    auto rid = offer["value"]["rid"];
    EXPECT_EQ(call("download_and_install", { { "rid", rid }, { "onEvent", { { "__channel__", 7 } } } }),
        rejected("The signature verification failed"));
    EXPECT_EQ(testing::read_file(apps / "Tessaly" / "tessaly"), "old program");
    // Finished marks the end of the transfer, not success: it is sent even though the verification
    // that follows rejects the call, and the old program stays in place.
    EXPECT_EQ(channel_messages().back(), (json { { "event", "Finished" } }));

    EXPECT_EQ(call("download", { { "rid", 999 }, { "onEvent", { { "__channel__", 7 } } } }),
        rejected("update 999 not found"));
    EXPECT_EQ(call("download", { { "onEvent", { { "__channel__", 7 } } } }),
        rejected("invalid args `rid` for command `download`: command download missing required key rid"));
    EXPECT_EQ(call("check", { { "timeout", "soon" } }),
        rejected("invalid args `timeout` for command `check`: invalid type: string \"soon\", expected u64"));
    // The line break would end this header and begin another one, so the value is refused as a bad
    // argument.
    EXPECT_EQ(call("check", { { "headers", { { "X-Evil", "a\r\nHost: other" } } } }),
        rejected("invalid args `headers` for command `check`: invalid HTTP header `X-Evil`"));
    // The update id is known here, and the error names the missing bytes instead.
    EXPECT_EQ(call("install", { { "updateRid", rid }, { "bytesRid", 12345 } }),
        rejected("downloaded update 12345 not found"));
}

}
}
