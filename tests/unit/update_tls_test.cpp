/*
 * Runs the updater over real TLS, against a web server started from the openssl command line. The
 * suite creates one signing key and one HttpsServer, then writes an archive and a manifest into
 * the folder that server publishes; the manifest needs the server's port and the key's signature,
 * so it comes last. Tests build their own Updater, with or without the test authority's
 * certificate, and run check() followed by download(). They cover a certified server, certificates
 * that must be refused, and an https offer that points to a plain-text archive.
 */
#include "local_http_server.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

// POSIX leaves it to the program to declare `environ`; handing it to posix_spawn lets the shell
// find openssl through the same PATH.
extern char** environ;

namespace tessaly {
namespace {

using nlohmann::json;
using testing::run_or_throw;
using testing::ScratchDirectory;
using testing::sh_quoted;
using testing::write_file;
namespace fs = std::filesystem;

// Binding to port 0, which the zeroed address holds, makes the kernel choose an unused port, and
// getsockname reads back which one. The probe is closed so that the server can bind the port
// itself.
std::uint16_t free_port()
{
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// Tells whether something listens by opening a TCP connection and dropping it at once, without a
// TLS handshake.
bool accepts_connections(std::uint16_t port)
{
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(client);
    return connected;
}

// A test certificate authority and a certificate it issued for 127.0.0.1,
// made with openssl; and openssl's own web server serving a folder with it.
class HttpsServer {
public:
    // The steps build on each other: authority, certificate request, signed certificate, served
    // folder, server process, and finally a wait until it listens.
    HttpsServer()
    {
        auto at = [&](const char* name) { return sh_quoted(m_folder / name); };
        // A client matches a numeric host against an IP entry in subjectAltName, so the address
        // goes there. The file is passed to the signing step through -extfile.
        write_file(m_folder / "server.ext", "subjectAltName=IP:127.0.0.1\n");
        // -x509 makes the authority's certificate self-signed, and -nodes leaves its key
        // unencrypted, so that no command stops to ask for a passphrase.
        run_or_throw("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "
                     "'/CN=Tessaly Test CA' -keyout "
            + at("ca.key") + " -out " + at("ca.pem"));
        run_or_throw(
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1' -keyout "
            + at("server.key") + " -out " + at("server.csr"));
        run_or_throw("openssl x509 -req -days 1 -in " + at("server.csr") + " -CA " + at("ca.pem") + " -CAkey "
            + at("ca.key") + " -CAcreateserial -extfile " + at("server.ext") + " -out " + at("server.pem"));
        // Only this subfolder is served; the keys stay one level above it.
        fs::create_directories(www());

        m_port = free_port();
        // -WWW serves files relative to the current directory, hence the `cd`. `exec` replaces the
        // shell with openssl, so m_pid is the server's own process and the destructor's signal
        // reaches it.
        std::string command = "cd " + sh_quoted(www()) + " && exec openssl s_server -quiet -WWW -accept 127.0.0.1:"
            + std::to_string(m_port) + " -cert " + at("server.pem") + " -key " + at("server.key") + " >/dev/null 2>&1";
        std::vector<std::string> argv { "/bin/sh", "-c", command };
        // posix_spawn wants an array of mutable pointers ended by a null one. They point into the
        // strings of `argv`, which must therefore stay unchanged until the call is made.
        std::vector<char*> arguments;
        for (auto& argument : argv)
            arguments.push_back(argument.data());
        arguments.push_back(nullptr);
        if (posix_spawn(&m_pid, "/bin/sh", nullptr, nullptr, arguments.data(), environ) != 0)
            throw std::runtime_error("cannot start openssl s_server");
        // The spawn returns before the server listens, so the port is tried up to 200 times, 25 ms
        // apart, for about five seconds at most.
        for (int i = 0; i < 200 && !accepts_connections(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

    // The destructor kills and reaps m_pid, so two objects must not share one process.
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    ~HttpsServer()
    {
        kill(m_pid, SIGTERM);
        // Waiting reaps the child and makes sure the server has ended before m_folder is
        // destroyed.
        waitpid(m_pid, nullptr, 0);
    }

    fs::path www() const { return m_folder / "www"; }
    std::string ca_file() const { return (m_folder / "ca.pem").string(); }
    // The host is a parameter so that the same server can also be addressed by a name its
    // certificate does not carry.
    std::string url(const std::string& host, const std::string& path) const
    {
        return "https://" + host + ":" + std::to_string(m_port) + path;
    }

private:
    ScratchDirectory m_folder;
    std::uint16_t m_port = 0;
    pid_t m_pid = 0;
};

class UpdateTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        key = std::make_unique<testing::MinisignKey>();
        server = std::make_unique<HttpsServer>();
        archive = "archive over TLS";
        write_file(server->www() / "release.tar.gz", archive);
        json manifest = { { "version", "1.0.14" }, { "url", server->url("127.0.0.1", "/release.tar.gz") },
            { "signature", key->sign_release(archive) } };
        write_file(server->www() / "manifest.json", manifest.dump());
    }
    static void TearDownTestSuite()
    {
        server.reset();
        key.reset();
    }

    update::Updater updater(const std::string& host, bool with_ca)
    {
        shell::UpdaterSettings settings;
        settings.endpoints = { server->url(host, "/manifest.json") };
        settings.pubkey = key->public_key();
        update::UpdaterEnvironment environment;
        environment.current_version = "1.0.13";
        environment.executable_path = "/opt/Tessaly/tessaly";
        environment.target = "linux";
        environment.arch = "x86_64";
        // Without ca_file the updater has no reason to trust the test authority, which was created
        // moments ago.
        if (with_ca)
            environment.ca_file = server->ca_file();
        return update::Updater::create(settings, environment).value();
    }

    static inline std::unique_ptr<testing::MinisignKey> key;
    static inline std::unique_ptr<HttpsServer> server;
    static inline std::string archive;
};

TEST_F(UpdateTlsTest, ChecksAndDownloadsFromAServerTheTrustedAuthorityCertified)
{
    auto client = updater("127.0.0.1", true);
    auto offer = client.check();
    ASSERT_TRUE(offer) << offer.error().message();
    // check() can succeed without finding an offer, so the result and the offer inside it are
    // tested separately before the offer is used.
    ASSERT_TRUE(offer.value());
    auto bytes = client.download(*offer.value(), nullptr, nullptr);
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), archive);
}

TEST_F(UpdateTlsTest, RefusesCertificatesThatDoNotVerify)
{
    // A session opened while another authority was trusted is no pass either.
    ASSERT_TRUE(updater("127.0.0.1", true).check());
    auto untrusted = updater("127.0.0.1", false).check();
    // The address is the same as in the successful check above and only ca_file is missing, so the
    // unknown issuer is what causes the refusal.
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().message(),
        "error sending request for url (" + server->url("127.0.0.1", "/manifest.json") + ")");
    // The certificate names 127.0.0.1, not localhost.
    auto other_name = updater("localhost", true).check();
    ASSERT_FALSE(other_name);
    EXPECT_EQ(other_name.error().message(),
        "error sending request for url (" + server->url("localhost", "/manifest.json") + ")");
}

TEST_F(UpdateTlsTest, AReleaseOfferedOverHttpsIsNeverFetchedInPlainText)
{
    // The same archive, genuinely signed, also served without TLS.
    testing::LocalHttpServer plain;
    testing::HttpResponse served;
    served.body = archive;
    plain.on("/release.tar.gz", served);
    json manifest = { { "version", "1.0.14" }, { "url", plain.url("/release.tar.gz") },
        { "signature", key->sign_release(archive) } };
    // The manifest gets its own file name because manifest.json is shared by the whole suite.
    write_file(server->www() / "plain-download.json", manifest.dump());

    shell::UpdaterSettings settings;
    settings.endpoints = { server->url("127.0.0.1", "/plain-download.json") };
    settings.pubkey = key->public_key();
    // Allowing plain-text endpoints does not allow a plain-text archive for an https one.
    for (bool insecure_allowed : { false, true }) {
        settings.insecure_transport = insecure_allowed;
        update::UpdaterEnvironment environment;
        environment.current_version = "1.0.13";
        environment.executable_path = "/opt/Tessaly/tessaly";
        environment.target = "linux";
        environment.arch = "x86_64";
        environment.ca_file = server->ca_file();
        auto client = update::Updater::create(settings, environment).value();
        auto offer = client.check();
        ASSERT_TRUE(offer) << offer.error().message();
        ASSERT_TRUE(offer.value());
        int finished = 0;
        auto bytes = client.download(*offer.value(), nullptr, [&] { ++finished; });
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().message(),
            "Failed to download update: insecure download URL " + plain.url("/release.tar.gz"));
        // The finish callback must stay silent on a refusal, and the empty request list below
        // shows that the plain server was not even asked.
        EXPECT_EQ(finished, 0);
    }
    EXPECT_TRUE(plain.requests().empty());

    // The same offer from a plain-text endpoint (allowed by the setting) downloads as before.
    shell::UpdaterSettings insecure = settings;
    // `insecure` was copied after the loop, whose last round left insecure_transport true. The
    // manifest is the same as before, so what differs is that the endpoint itself is now plain
    // text.
    testing::HttpResponse manifest_response;
    manifest_response.body = manifest.dump();
    plain.on("/manifest.json", manifest_response);
    insecure.endpoints = { plain.url("/manifest.json") };
    update::UpdaterEnvironment environment;
    environment.current_version = "1.0.13";
    environment.executable_path = "/opt/Tessaly/tessaly";
    environment.target = "linux";
    environment.arch = "x86_64";
    auto client = update::Updater::create(insecure, environment).value();
    auto offer = client.check();
    ASSERT_TRUE(offer && offer.value());
    auto bytes = client.download(*offer.value(), nullptr, nullptr);
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), archive);
}

}
}
