/*
 * Keeps a folder of cover images, one file per address, and fills it over HTTP. fetch_artwork
 * makes the folder private, then either rechecks and returns the cached file or downloads, checks,
 * writes and prunes. The folder is the only state kept between calls: a file's name comes from its
 * address, and its modification time records when it was last used. artwork_address_allowed is a
 * separate question that fetch_artwork does not ask, so it belongs before the call.
 */
#include "dock/artwork.h"

#include "dock/image_dimensions.h"
#include "shell/unique_fd.h"
#include "shell/url.h"
#include "update/http_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tessaly::dock {

namespace {

constexpr std::string_view artwork_extension = ".img";

std::string artwork_file_name(std::string_view url)
{
    // 64-bit FNV-1a, where the multiplication is meant to wrap. The result is the same in every
    // run, which lets a later run find the covers of an earlier one; another hash would miss them
    // all.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : url) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(name) + std::string(artwork_extension);
}

std::string origin_of(const shell::Url& url)
{
    // The default port is filled in, so an http address without a port and the same one with ":80"
    // compare as equal.
    auto port = url.port_or_default();
    return url.scheme + "://" + url.host + ":" + (port ? std::to_string(*port) : std::string());
}

shell::Result<void> private_folder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return shell::Error("cannot create " + folder + ": " + error.message());
    // create_directories accepts a folder that already exists and leaves its mode alone, and a new
    // one gets its mode from the umask. Setting the mode each time covers both.
    if (::chmod(folder.c_str(), 0700) != 0)
        return shell::Error("cannot make " + folder + " private: " + std::strerror(errno));
    return {};
}

shell::Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes)
{
    ::unlink(path.c_str());
    // The mode 0600 counts only when open creates the file, so a leftover is unlinked first.
    // O_EXCL then makes the call fail, rather than write into whatever might have appeared at the
    // path since.
    shell::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return shell::Error("cannot write " + path.string() + ": " + std::strerror(errno));
    while (!bytes.empty()) {
        // write may take only part of the bytes; the rest goes round again, and an interrupted
        // call is simply repeated. A result of zero counts as a failure, so the loop cannot spin
        // without progress.
        auto written = ::write(fd.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return shell::Error("cannot write " + path.string() + ": " + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// A cached cover is checked again before it is handed on: the cache may hold
// covers of an older version that did not look at their size.
shell::Result<void> cached_cover_usable(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    // One byte more than the limit is enough to tell a file that is too large without reading it
    // all: 5242880 bytes pass, while 5242881 fill the buffer and are refused.
    bytes.resize(artwork_max_bytes + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > artwork_max_bytes)
        return shell::Error("the cached cover " + path.string() + " is larger than the limit");
    TRY_VOID(check_cover_dimensions(bytes));
    return {};
}

}

std::string file_url(std::string_view path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes are taken as unsigned, so that those above 0x7F give valid indexes into `hex`. A
    // space (0x20) becomes "%20", and a two-byte UTF-8 letter such as C3 A9 becomes "%C3%A9".
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0xF];
        }
    }
    return url;
}

bool artwork_address_allowed(std::string_view text, std::string_view app_url)
{
    auto url = shell::Url::parse(text);
    if (!url || url.value().host.empty())
        return false;
    if (url.value().scheme == "https")
        return true;
    if (url.value().scheme != "http")
        return false;
    auto app = shell::Url::parse(app_url);
    // Scheme, host and port must all match: with the app on port 3000 of localhost, an http cover
    // from port 3001 is refused. An app address that does not parse allows no http at all.
    return app && !app.value().host.empty() && origin_of(url.value()) == origin_of(app.value());
}

std::optional<std::string_view> sniff_image_type(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.starts_with("\xFF\xD8\xFF"))
        return "jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "gif";
    // Other formats share the RIFF container, so the tag at byte 8 decides; bytes 4 to 7 hold a
    // length and are skipped. The size test comes first because substr throws when it starts past
    // the end.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "webp";
    return std::nullopt;
}

void keep_recent_covers(const std::string& folder, std::size_t keep)
{
    struct Cover {
        std::filesystem::path path;
        std::filesystem::file_time_type used;
    };
    std::vector<Cover> covers;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        // A half-written cover ends in ".part", so it is neither counted nor deleted here.
        if (entry.path().extension() != artwork_extension || !entry.is_regular_file(ignored))
            continue;
        auto used = entry.last_write_time(ignored);
        if (!ignored)
            covers.push_back({ entry.path(), used });
    }
    if (covers.size() <= keep)
        return;
    // Newest first, so everything from index `keep` on is the oldest: with 33 covers and a `keep`
    // of 32, one file goes.
    std::sort(covers.begin(), covers.end(), [](const Cover& a, const Cover& b) { return a.used > b.used; });
    for (auto it = covers.begin() + static_cast<std::ptrdiff_t>(keep); it != covers.end(); ++it) {
        std::error_code ignored;
        std::filesystem::remove(it->path, ignored);
    }
}

shell::Result<std::string> fetch_artwork(const std::string& url, const std::string& folder, std::stop_token stop)
{
    TRY_VOID(private_folder(folder));
    auto path = std::filesystem::path(folder) / artwork_file_name(url);
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        // An unusable cached cover is removed and this call still fails; once the file is gone,
        // the next request for the address downloads it again.
        if (auto usable = cached_cover_usable(path); !usable) {
            std::filesystem::remove(path, error);
            return shell::Error("artwork " + url + ": " + usable.error().message());
        }
        // Used again: the newest to keep.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now(), error);
        return path.string();
    }

    update::http::Request request;
    request.url = url;
    request.user_agent = update::http::user_agent();
    request.timeout = artwork_timeout;
    request.max_body_bytes = artwork_max_bytes;
    request.stop = std::move(stop);
    std::string body;
    long status = 0;
    TRY_VOID(update::http::get(
        request,
        [&](const update::http::ResponseHead& response) {
            // Kept outside the callback, so that the checks after the transfer can still name the
            // status of a response that was turned down here.
            status = response.status;
            // Too large by its own account: not worth reading.
            if (response.content_length && *response.content_length > artwork_max_bytes)
                return false;
            return status == 200;
        },
        [&](std::string_view piece) { body.append(piece); }));
    if (status != 200)
        return shell::Error("artwork " + url + " answered " + update::http::status_text(status));
    // A response turned down for its announced length has status 200 and has added nothing to
    // `body`, which is why the message names both cases.
    if (body.empty())
        return shell::Error("artwork " + url + " is empty or larger than the limit");
    if (!sniff_image_type(body))
        return shell::Error("artwork " + url + " is not a PNG, JPEG, WebP or GIF image");
    // The desktop decodes the whole picture, whatever size it shows it at.
    if (auto size = check_cover_dimensions(body); !size)
        return shell::Error("artwork " + url + ": " + size.error().message());

    // Written beside its place and moved in, so that the desktop never reads
    // half an image.
    auto partial = path;
    // In the same folder, so the rename stays within one file system and replaces the target in a
    // single step.
    partial += ".part";
    TRY_VOID(write_private_file(partial, body));
    std::filesystem::rename(partial, path, error);
    if (error)
        return shell::Error("cannot write " + path.string() + ": " + error.message());
    // Runs after the rename, when the new cover has a fresh modification time and counts among the
    // most recent.
    keep_recent_covers(folder, artwork_cache_entries);
    return path.string();
}

}
