#include "update/http_client.h"

#include "shell/shell_version.h"
#include "update/curl_library.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace tessaly::update::http {

namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

constexpr long max_redirects = 10;
// A server that sends nothing for this long is taken for gone, so that a
// check without a time-out cannot hang for ever.
constexpr long stall_seconds = 60;

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

struct Transfer {
    const CurlLibrary* library = nullptr;
    CURL* curl = nullptr;
    const Request* request = nullptr;
    const OnHead* on_head = nullptr;
    const OnBody* on_body = nullptr;
    std::optional<std::uint64_t> content_length;
    std::optional<ResponseHead> head;
    std::uint64_t received = 0;
    bool skipped = false;
    bool too_large = false;

    ResponseHead make_head() const
    {
        ResponseHead result;
        library->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
        result.content_length = content_length;
        return result;
    }
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Each response of a redirect chain starts with its status line; only the
    // last response's headers count.
    if (line.starts_with("HTTP/"))
        transfer.content_length.reset();
    else if (starts_with_ignoring_case(line, "content-length:"))
        transfer.content_length = parse_unsigned(trim(line.substr(15)));
    return size * count;
}

std::size_t on_body_piece(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    auto length = size * count;
    if (!transfer.head) {
        transfer.head = transfer.make_head();
        if (!(*transfer.on_head)(*transfer.head)) {
            transfer.skipped = true;
            return 0;
        }
        if (transfer.content_length && *transfer.content_length > transfer.request->max_body_bytes) {
            transfer.too_large = true;
            return 0;
        }
    }
    if (length > transfer.request->max_body_bytes - transfer.received) {
        transfer.too_large = true;
        return 0;
    }
    transfer.received += length;
    (*transfer.on_body)(std::string_view(data, length));
    return length;
}

}

std::string user_agent()
{
    return "tessaly-updater/" + std::string(shell::build::shell_version);
}

shell::Result<ResponseHead> get(const Request& request, const OnHead& on_head, const OnBody& on_body)
{
    auto sending_failed = shell::Error("error sending request for url (" + request.url + ")");
    const auto& loaded = curl_library();
    if (!loaded)
        return shell::Error(sending_failed.message() + ": " + loaded.error().message());
    const CurlLibrary& library = *loaded.value();
    CurlHandle handle(library.easy_init(), library.easy_cleanup);
    if (!handle)
        return sending_failed;
    CURL* curl = handle.get();

    HeaderList headers(nullptr, library.slist_free_all);
    for (const auto& [name, value] : request.headers) {
        auto line = name + ": " + value;
        auto* appended = library.slist_append(headers.get(), line.c_str());
        if (!appended)
            return sending_failed;
        (void)headers.release();
        headers.reset(appended);
    }

    Transfer transfer;
    transfer.library = &library;
    transfer.curl = curl;
    transfer.request = &request;
    transfer.on_head = &on_head;
    transfer.on_body = &on_body;

    bool https = starts_with_ignoring_case(request.url, "https:");
    library.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    library.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    library.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    library.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    library.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    library.easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects);
    library.easy_setopt(
        curl, CURLOPT_REDIR_PROTOCOLS_STR, https && !request.allow_insecure_redirects ? "https" : "http,https");
    library.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    library.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_seconds);
    if (request.timeout)
        library.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    if (request.proxy)
        library.easy_setopt(curl, CURLOPT_PROXY, request.proxy->c_str());
    if (request.tls.accept_invalid_certs)
        library.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    if (request.tls.accept_invalid_hostnames)
        library.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    if (request.tls.ca_file)
        library.easy_setopt(curl, CURLOPT_CAINFO, request.tls.ca_file->c_str());
    library.easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
    library.easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    library.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header_line);
    library.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    library.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body_piece);
    library.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    auto code = library.easy_perform(curl);
    if (transfer.skipped)
        return *transfer.head;
    if (transfer.too_large) {
        return shell::Error("response body larger than " + std::to_string(request.max_body_bytes) + " bytes for url ("
            + request.url + ")");
    }
    if (code != CURLE_OK)
        return sending_failed;
    if (!transfer.head) {
        transfer.head = transfer.make_head();
        (void)on_head(*transfer.head);
    }
    return *transfer.head;
}

std::string status_text(long status)
{
    static const std::pair<long, const char*> reasons[] = {
        { 100, "Continue" },
        { 101, "Switching Protocols" },
        { 102, "Processing" },
        { 200, "OK" },
        { 201, "Created" },
        { 202, "Accepted" },
        { 203, "Non Authoritative Information" },
        { 204, "No Content" },
        { 205, "Reset Content" },
        { 206, "Partial Content" },
        { 207, "Multi-Status" },
        { 208, "Already Reported" },
        { 226, "IM Used" },
        { 300, "Multiple Choices" },
        { 301, "Moved Permanently" },
        { 302, "Found" },
        { 303, "See Other" },
        { 304, "Not Modified" },
        { 305, "Use Proxy" },
        { 307, "Temporary Redirect" },
        { 308, "Permanent Redirect" },
        { 400, "Bad Request" },
        { 401, "Unauthorized" },
        { 402, "Payment Required" },
        { 403, "Forbidden" },
        { 404, "Not Found" },
        { 405, "Method Not Allowed" },
        { 406, "Not Acceptable" },
        { 407, "Proxy Authentication Required" },
        { 408, "Request Timeout" },
        { 409, "Conflict" },
        { 410, "Gone" },
        { 411, "Length Required" },
        { 412, "Precondition Failed" },
        { 413, "Payload Too Large" },
        { 414, "URI Too Long" },
        { 415, "Unsupported Media Type" },
        { 416, "Range Not Satisfiable" },
        { 417, "Expectation Failed" },
        { 418, "I'm a teapot" },
        { 421, "Misdirected Request" },
        { 422, "Unprocessable Entity" },
        { 423, "Locked" },
        { 424, "Failed Dependency" },
        { 426, "Upgrade Required" },
        { 428, "Precondition Required" },
        { 429, "Too Many Requests" },
        { 431, "Request Header Fields Too Large" },
        { 451, "Unavailable For Legal Reasons" },
        { 500, "Internal Server Error" },
        { 501, "Not Implemented" },
        { 502, "Bad Gateway" },
        { 503, "Service Unavailable" },
        { 504, "Gateway Timeout" },
        { 505, "HTTP Version Not Supported" },
        { 506, "Variant Also Negotiates" },
        { 507, "Insufficient Storage" },
        { 508, "Loop Detected" },
        { 510, "Not Extended" },
        { 511, "Network Authentication Required" },
    };
    for (const auto& [code, reason] : reasons) {
        if (code == status)
            return std::to_string(status) + " " + reason;
    }
    return std::to_string(status) + " <unknown status code>";
}

}
