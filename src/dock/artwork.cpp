#include "dock/artwork.h"

#include "update/http_client.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tessaly::dock {

namespace {

std::string artwork_file_name(std::string_view url)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : url) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.img", static_cast<unsigned long long>(hash));
    return name;
}

}

std::string file_url(std::string_view path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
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

shell::Result<std::string> fetch_artwork(const std::string& url, const std::string& folder)
{
    update::http::Request request;
    request.url = url;
    request.user_agent = update::http::user_agent();
    request.timeout = artwork_timeout;
    request.max_body_bytes = artwork_max_bytes;
    std::string body;
    long status = 0;
    auto head = update::http::get(
        request,
        [&](const update::http::ResponseHead& response) {
            status = response.status;
            // Too large by its own account: not worth reading.
            if (response.content_length && *response.content_length > artwork_max_bytes)
                return false;
            return status == 200;
        },
        [&](std::string_view piece) { body.append(piece); });
    if (!head)
        return head.error();
    if (status != 200)
        return shell::Error("artwork " + url + " answered " + update::http::status_text(status));
    if (body.empty())
        return shell::Error("artwork " + url + " is empty or larger than the limit");

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return shell::Error("cannot create " + folder + ": " + error.message());
    auto path = std::filesystem::path(folder) / artwork_file_name(url);
    // Written beside its place and moved in, so that the desktop never reads
    // half an image.
    auto partial = path;
    partial += ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        if (!out.flush())
            return shell::Error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, path, error);
    if (error)
        return shell::Error("cannot write " + path.string() + ": " + error.message());
    return path.string();
}

}
