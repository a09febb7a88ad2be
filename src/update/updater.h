#pragma once

// The client of the service's update endpoint: asks whether a newer release
// exists, downloads its archive, checks the archive's minisign signature and
// replaces the installed bundle with the archive's content.
//
// Thread safety: an Updater is immutable once obtained; its operations block
// on the network and the disk, so call them from a task, never from the main
// thread. Several operations may run at once.

#include "shell/app_handle.h"
#include "shell/result.h"
#include "shell/service_settings.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::update {

namespace http {
struct Request;
}
struct OfferedRelease;

// Request headers in the order they are sent; names are compared without
// regard to case.
using Headers = std::vector<std::pair<std::string, std::string>>;

using Bytes = std::vector<unsigned char>;

// What the updater takes from the machine and the running program. Tests
// build their own; from_process() describes this process.
struct UpdaterEnvironment {
    // The running program's version, a semantic version.
    std::string current_version;
    // The path of the running executable; the installed bundle is derived from it.
    std::string executable_path;
    // The values of the endpoint placeholders.
    std::string target;
    std::string arch;
    std::string bundle_type = "app";
    // A certificate authority file trusted instead of the system's. Only
    // tests set it, to reach a local server with a test certificate.
    std::optional<std::string> ca_file;
    // Where the temporary directories go; empty means the system's.
    std::string temp_directory;
    // Bounds that keep a hostile server or archive from exhausting memory or disk.
    std::uint64_t max_manifest_bytes = 4u << 20;
    std::uint64_t max_download_bytes = std::uint64_t(1) << 30;
    std::uint64_t max_archive_entries = 200000;
    std::uint64_t max_extracted_bytes = std::uint64_t(8) << 30;
    // Runs a command with administrator rights and waits for it (pkexec by
    // default); returns whether it succeeded.
    std::function<bool(const std::vector<std::string>& argv)> run_privileged;

    static UpdaterEnvironment from_process(std::string current_version);
};

// Options of one check; the page's check operation sets them, the shell's
// own flows leave them at their defaults.
struct CheckOptions {
    Headers headers;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    // A platform key tried alone instead of the default ones.
    std::optional<std::string> target;
    // Offer any version that differs from the running one, lower ones included.
    bool allow_downgrades = false;
    // When the whole check must have ended; a server that answers too slowly
    // fails it instead of holding the caller.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The calling task's: a stop ends the check's transfers.
    std::stop_token stop;
};

struct DownloadOptions {
    Headers headers;
    std::optional<std::chrono::milliseconds> timeout;
    // The calling task's: a stop ends the download.
    std::stop_token stop;
};

// A newer release found by a check.
struct UpdateOffer {
    // Semantic-version text, leading "v" removed.
    std::string version;
    std::string current_version;
    // RFC 3339 text, when the manifest had a publication time.
    std::optional<std::string> date;
    std::optional<std::string> notes;
    std::string download_url;
    // Base64 of the archive's minisign signature file.
    std::string signature;
    // The manifest as received.
    nlohmann::json raw_json;
    // The check's proxy, used again for the download.
    std::optional<std::string> proxy;
    // The platform key of the manifest entry the download came from (for
    // the dynamic form, target-arch).
    std::string platform;
    // Whether the endpoint that offered the release was reached over https:
    // its archive must then be too.
    bool offered_over_https = false;
    // Whether the check allowed versions lower than the running one.
    bool allow_downgrades = false;
};

// Called after each piece of the body with the piece's length and the
// expected total (absent when the server did not say).
using OnChunk = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;
// Called once when the whole body has been read, before the signature check.
using OnFinished = std::function<void()>;

class Updater {
public:
    // Fails with "Updater does not have any endpoints set." or "Failed to
    // determine updater package extract path.".
    static shell::Result<Updater> create(shell::UpdaterSettings, UpdaterEnvironment);

    // No value when there is no newer release.
    shell::Result<std::optional<UpdateOffer>> check(const CheckOptions& = {}) const;

    // The archive's bytes, read completely and verified against the public
    // key; the signature's trusted comment must name exactly the offered
    // release for this platform.
    shell::Result<Bytes> download(
        const UpdateOffer&, const OnChunk&, const OnFinished&, const DownloadOptions& = {}) const;

    // Replaces the installed bundle with the content of verified bytes.
    shell::Result<void> install(const UpdateOffer&, const Bytes&) const;

    // Download, then install; the first error ends it.
    shell::Result<void> download_and_install(
        const UpdateOffer&, const OnChunk&, const OnFinished&, const DownloadOptions& = {}) const;

    // The folder that installation replaces.
    const std::string& bundle_path() const { return m_bundle_path; }
    const shell::UpdaterSettings& settings() const { return m_settings; }
    const UpdaterEnvironment& environment() const { return m_environment; }

private:
    // The release a download's signature must name.
    OfferedRelease offered_release(const UpdateOffer&) const;

    Updater(shell::UpdaterSettings settings, UpdaterEnvironment environment, std::string bundle_path)
        : m_settings(std::move(settings))
        , m_environment(std::move(environment))
        , m_bundle_path(std::move(bundle_path))
    {
    }

    http::Request make_request(const std::string& url, const Headers&, std::optional<std::chrono::milliseconds> timeout,
        const std::optional<std::string>& proxy, std::uint64_t max_body_bytes) const;

    shell::UpdaterSettings m_settings;
    UpdaterEnvironment m_environment;
    std::string m_bundle_path;
};

// The updater of the running application, from the updater section of its
// configuration and its version. An UpdaterEnvironment registered as shared
// state replaces the process's own (tests do that).
shell::Result<Updater> obtain_updater(const shell::AppHandle&);

}
