/*
 * Finds, downloads, verifies and installs a newer release. A check walks the configured endpoints
 * in order until one yields a usable manifest, picks the entry for this platform and compares
 * versions. Its offer carries the URL and signature, and also the conditions the download must
 * keep to. The download collects the archive in memory and returns it once the signature and its
 * trusted comment fit the offer; the installation takes such bytes as they are. The operations
 * keep no state between them, so the caller carries offer and bytes from one to the next.
 */
#include "update/updater.h"

#include "shell/context.h"
#include "shell/process.h"
#include "shell/url.h"
#include "update/endpoint.h"
#include "update/http_client.h"
#include "update/installer.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/signed_release.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tessaly::update {

namespace {

// The folder that holds the executable, or the ".app" bundle two levels above
// it. Shared program folders ("bin", "sbin", the root) are never taken for the
// bundle: replacing one would delete every other program in it.
std::optional<std::string> bundle_path_of(const std::string& executable)
{
    if (executable.empty() || executable.front() != '/')
        return std::nullopt;
    std::filesystem::path folder = std::filesystem::path(executable).lexically_normal().parent_path();
    // "/opt/tessaly/tessaly" gives "/opt/tessaly"; "/Applications/T.app/Contents/MacOS/t" goes up
    // two more levels and gives "/Applications/T.app".
    if (folder.string().find("Contents/MacOS") != std::string::npos)
        folder = folder.parent_path().parent_path();
    auto name = folder.filename().string();
    if (folder == folder.root_path() || name.empty() || name == "bin" || name == "sbin")
        return std::nullopt;
    return folder.string();
}

// Holds for 204 too, so check has to test for 204 first.
bool successful(long status)
{
    return status >= 200 && status < 300;
}

bool has_header(const Headers& headers, std::string_view name)
{
    // The lengths are compared first because std::equal reads name.size() characters of the
    // header's name. The casts keep negative char values away from std::tolower, which is not
    // defined for them.
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
        return header.first.size() == name.size()
            && std::equal(name.begin(), name.end(), header.first.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    });
}

// The call's headers, then Accept unless one of them is it.
Headers with_accept(Headers headers, std::string_view accept)
{
    if (!has_header(headers, "Accept"))
        headers.emplace_back("Accept", std::string(accept));
    return headers;
}

bool is_https(std::string_view url)
{
    auto parsed = shell::Url::parse(url);
    return parsed && parsed.value().scheme == "https";
}

// What is left of a deadline for the next request; nothing when no deadline
// applies, zero when it has passed.
std::optional<std::chrono::milliseconds> time_left(const std::optional<std::chrono::milliseconds>& timeout,
    const std::optional<std::chrono::steady_clock::time_point>& deadline)
{
    if (!deadline)
        return timeout;
    // With a timeout of 30 s and 12 s to the deadline the result is 12 s, as it is with no timeout
    // at all. A passed deadline would give a negative value and is raised to zero, which check
    // takes as the end.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    left = std::max(left, std::chrono::milliseconds(0));
    return timeout ? std::min(*timeout, left) : left;
}

std::string machine_arch()
{
#if defined(__APPLE__) && defined(__aarch64__)
    // uname says "arm64" on this platform, so the name is fixed here.
    return "aarch64";
#else
    utsname name {};
    if (uname(&name) != 0)
        return "unknown";
    return name.machine;
#endif
}

}

UpdaterEnvironment UpdaterEnvironment::from_process(std::string current_version)
{
    UpdaterEnvironment environment;
    environment.current_version = std::move(current_version);
    // A failure is not reported here: the path stays empty, and Updater::create then fails because
    // it finds no bundle folder.
    if (auto executable = shell::current_executable())
        environment.executable_path = executable.value();
#if defined(__APPLE__)
    environment.target = "darwin";
#else
    environment.target = "linux";
#endif
    environment.arch = machine_arch();
    environment.run_privileged = run_with_pkexec;
    return environment;
}

// The body bound is a parameter because manifests and archives have different ones. The stop token
// is not set here; check and download add it themselves.
http::Request Updater::make_request(const std::string& url, const Headers& headers,
    std::optional<std::chrono::milliseconds> timeout, const std::optional<std::string>& proxy,
    std::uint64_t max_body_bytes) const
{
    http::Request request;
    request.url = url;
    request.headers = headers;
    request.user_agent = http::user_agent();
    request.timeout = timeout;
    request.proxy = proxy;
    request.ca_file = m_environment.ca_file;
    request.allow_insecure_redirects = m_settings.insecure_transport;
    request.max_body_bytes = max_body_bytes;
    return request;
}

shell::Result<Updater> Updater::create(shell::UpdaterSettings settings, UpdaterEnvironment environment)
{
    if (settings.endpoints.empty())
        return shell::Error("Updater does not have any endpoints set.");
    auto bundle = bundle_path_of(environment.executable_path);
    if (!bundle)
        return shell::Error("Failed to determine updater package extract path.");
    return Updater(std::move(settings), std::move(environment), std::move(*bundle));
}

shell::Result<std::optional<UpdateOffer>> Updater::check(const CheckOptions& options) const
{
    auto headers = with_accept(options.headers, "application/json");
    EndpointValues values { m_environment.current_version, m_environment.target, m_environment.arch,
        m_environment.bundle_type };

    // The latest transport or decoding error, returned when no later endpoint gives a manifest or
    // answers 204. An error status is not remembered: if the first endpoint is unreachable and the
    // second answers 404, the caller gets the first one's error.
    std::optional<shell::Error> remembered;
    std::optional<Manifest> manifest;
    bool over_https = false;
    for (const auto& endpoint : m_settings.endpoints) {
        auto url = render_endpoint(endpoint, values);
        TRY(auto parsed, shell::Url::parse(url));
        // Worked out anew for each endpoint, so that several slow servers share one deadline. A
        // caller's own timeout of zero also ends the check below.
        auto timeout = time_left(options.timeout, options.deadline);
        if (timeout && timeout->count() == 0)
            return shell::Error("the update check did not finish in time");
        auto request = make_request(url, headers, timeout, options.proxy, m_environment.max_manifest_bytes);
        request.stop = options.stop;
        std::string body;
        auto head = http::get(
            request, [](const http::ResponseHead& response) { return successful(response.status); },
            [&](std::string_view piece) { body.append(piece); });
        if (!head) {
            remembered = head.error();
            continue;
        }
        auto status = head.value().status;
        // No release to offer: this ends the check even when further endpoints remain.
        if (status == 204)
            return std::optional<UpdateOffer>();
        if (!successful(status))
            continue;
        // A body that cannot be read as a document ends the check, whereas a document that does
        // not decode as a manifest lets the next endpoint try.
        auto document = read_manifest_document(body);
        if (!document)
            return shell::Error("error decoding response body for url (" + url + ")");
        auto decoded = decode_manifest(*document);
        if (!decoded) {
            remembered = decoded.error();
            continue;
        }
        remembered.reset();
        manifest = std::move(decoded).value();
        over_https = parsed.scheme == "https";
        break;
    }
    if (remembered)
        return *remembered;
    if (!manifest)
        return shell::Error("Could not fetch a valid release JSON from the remote");

    auto keys = options.target ? std::vector<std::string> { *options.target } : platform_keys(values);
    TRY(auto entry, select_platform(*manifest, keys, options.target.has_value()));
    std::string platform = m_environment.target + "-" + m_environment.arch;
    if (manifest->platforms) {
        // Finds which key the entry belongs to, in the same order of preference. The dereference
        // relies on select_platform having failed already when none of the keys is in the map.
        auto key = std::find_if(
            keys.begin(), keys.end(), [&](const auto& candidate) { return manifest->platforms->contains(candidate); });
        platform = *key;
    }

    TRY(auto current, semver::Version::parse(m_environment.current_version));
    // With 1.0.14 running, 1.0.15 is offered either way, 1.0.13 only when downgrades are allowed,
    // and 1.0.14 in neither case.
    bool offered = options.allow_downgrades ? manifest->version != current : manifest->version > current;
    if (!offered)
        return std::optional<UpdateOffer>();

    UpdateOffer offer;
    offer.version = manifest->version.to_string();
    offer.current_version = m_environment.current_version;
    offer.date = manifest->pub_date;
    offer.notes = manifest->notes;
    offer.download_url = entry.url;
    offer.signature = entry.signature;
    offer.raw_json = std::move(manifest->raw);
    // The proxy, the https flag and the downgrade permission travel in the offer because download
    // does not see the CheckOptions.
    offer.proxy = options.proxy;
    offer.platform = std::move(platform);
    offer.offered_over_https = over_https;
    offer.allow_downgrades = options.allow_downgrades;
    return std::optional<UpdateOffer>(std::move(offer));
}

shell::Result<Bytes> Updater::download(const UpdateOffer& offer, const OnChunk& on_chunk, const OnFinished& on_finished,
    const DownloadOptions& options) const
{
    // Only a page that asked for downgrades may install an older release.
    auto offered = semver::Version::parse(offer.version);
    // Compares with this Updater's own version, not the one noted in the offer. A version that
    // does not parse counts as not newer.
    auto current = semver::Version::parse(m_environment.current_version);
    if (!offer.allow_downgrades && (!offered || !current || !(offered.value() > current.value())))
        return shell::Error(
            "the offered release " + offer.version + " is not newer than the running " + m_environment.current_version);
    // A release offered over https must not arrive in plain text, where
    // anyone on the way could swap it for another validly signed archive.
    if (offer.offered_over_https && !is_https(offer.download_url))
        return shell::Error("Failed to download update: insecure download URL " + offer.download_url);
    auto headers = with_accept(options.headers, "application/octet-stream");
    auto request
        = make_request(offer.download_url, headers, options.timeout, offer.proxy, m_environment.max_download_bytes);
    request.stop = options.stop;
    Bytes bytes;
    std::optional<std::uint64_t> total;
    TRY(auto head,
        http::get(
            request,
            [&](const http::ResponseHead& response) {
                // Turning the response down keeps an error page out of the archive's bytes; the
                // status is tested again after the call to report it.
                if (!successful(response.status))
                    return false;
                total = response.content_length;
                // The announced length serves one early allocation and is capped: a claim of 5 GiB
                // under the default bound of 1 GiB reserves 1 GiB.
                if (total)
                    bytes.reserve(static_cast<std::size_t>(std::min(*total, m_environment.max_download_bytes)));
                return true;
            },
            [&](std::string_view piece) {
                bytes.insert(bytes.end(), piece.begin(), piece.end());
                if (on_chunk)
                    on_chunk(piece.size(), total);
            }));
    if (!successful(head.status))
        return shell::Error("`Download request failed with status: " + http::status_text(head.status) + "`");
    if (on_finished)
        on_finished();
    std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The comment means nothing until the signature over it has been verified, so these two steps
    // must keep their order.
    TRY(auto trusted_comment, verify_signature(data, offer.signature, m_settings.pubkey));
    TRY_VOID(check_signed_release(trusted_comment, offered_release(offer)));
    return bytes;
}

OfferedRelease Updater::offered_release(const UpdateOffer& offer) const
{
    EndpointValues values { m_environment.current_version, m_environment.target, m_environment.arch,
        m_environment.bundle_type };
    auto platform = offer.platform.empty() ? m_environment.target + "-" + m_environment.arch : offer.platform;
    OfferedRelease release { offer.version, platform, platform_keys(values) };
    // A target chosen for the check may not be among platform_keys, so the offer's own key is
    // added, even if that lists it twice.
    release.accepted_platforms.push_back(platform);
    return release;
}

// Expects bytes that download returned; no signature is checked here.
shell::Result<void> Updater::install(const UpdateOffer&, const Bytes& bytes) const
{
    InstallOptions options;
    options.bundle_path = m_bundle_path;
    options.temp_directory = m_environment.temp_directory;
    options.limits = { m_environment.max_archive_entries, m_environment.max_extracted_bytes };
    // The executable's place inside the bundle: "/opt/tessaly/tessaly" in "/opt/tessaly" gives
    // "tessaly".
    options.executable = std::filesystem::path(m_environment.executable_path)
                             .lexically_normal()
                             .lexically_relative(m_bundle_path)
                             .string();
    options.run_privileged = m_environment.run_privileged;
    return install_archive(bytes, options);
}

shell::Result<void> Updater::download_and_install(const UpdateOffer& offer, const OnChunk& on_chunk,
    const OnFinished& on_finished, const DownloadOptions& options) const
{
    TRY(auto bytes, download(offer, on_chunk, on_finished, options));
    return install(offer, bytes);
}

shell::Result<Updater> obtain_updater(const shell::AppHandle& app)
{
    const auto& context = app.context();
    auto environment = app.state<UpdaterEnvironment>();
    return Updater::create(
        context.updater, environment ? *environment : UpdaterEnvironment::from_process(context.package.version));
}

}
