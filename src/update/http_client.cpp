/*
 * Fetches one URL with a blocking GET and hands the answer to two callbacks, first the head and
 * then the body in pieces. get() builds a libsoup session from the request and walks the redirects
 * itself, so that each hop passes the same certificate check before anything reaches the caller. A
 * time-out thread and the caller's stop token both end a transfer through one shared cancellable,
 * which the blocking calls watch. Apart from an exceeded body limit, failed transfers come back
 * with the same error text, whatever the cause.
 */
#include "update/http_client.h"

#include "shell/shell_version.h"
#include "shell/task_runner.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tessaly::update::http {

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template<typename T>
using Owned = std::unique_ptr<T, GObjectUnref>;

struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using OwnedUri = std::unique_ptr<GUri, UriUnref>;

// Counts redirects, not requests: ten are followed, which makes eleven requests at most, and an
// eleventh redirect ends in an error.
constexpr int max_redirects = 10;
// A server that sends nothing for this long is taken for gone, so that a
// check without a time-out cannot hang for ever.
constexpr guint stall_seconds = 60;
constexpr std::size_t piece_size = 64 * 1024;
constexpr auto uri_flags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    // The size test must come first, since std::equal reads prefix.size() characters of text
    // without looking for its end. The casts keep std::tolower within its allowed range for bytes
    // above 127, which a signed char holds as negative numbers.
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

// The whole text must be a number: from_chars stops at the first character that is no digit, so
// "12a" leaves end short of the text's end and gives nothing. A sign or a value beyond 64 bits,
// such as 18446744073709551616, gives nothing as well, not a truncated number.
std::optional<std::uint64_t> parse_unsigned(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The request's own main context: libsoup's blocking calls run their I/O on
// the calling thread's default context, which must not be another's.
class ThreadContext {
public:
    ThreadContext()
        : m_context(g_main_context_new())
    {
        g_main_context_push_thread_default(m_context.get());
    }
    ~ThreadContext() { g_main_context_pop_thread_default(m_context.get()); }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

private:
    struct Unref {
        void operator()(GMainContext* context) const { g_main_context_unref(context); }
    };
    std::unique_ptr<GMainContext, Unref> m_context;
};

// Cancels the transfer once the request's time-out has passed.
class Deadline {
public:
    Deadline(GCancellable* cancellable, std::optional<std::chrono::milliseconds> timeout)
    {
        if (!timeout)
            return;
        // The thread keeps a bare pointer, so the cancellable must outlive this object. The mutex
        // and condition variable are local because nothing signals them: the wait ends at the
        // limit or through the stop token.
        m_timer = std::jthread([cancellable, limit = *timeout](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            wake.wait_for(lock, stop, limit, [] { return false; });
            if (!stop.stop_requested())
                g_cancellable_cancel(cancellable);
        });
    }

private:
    // The destructor of jthread requests stop and joins, so a request with a limit of 30 seconds
    // that is done after 2 does not wait for the rest and leaves no thread behind.
    std::jthread m_timer;
};

// GLib's TLS resumes a session by the server's address alone and then skips
// the certificate's checks: a certificate once accepted would pass for
// another name of the same address, or under another set of trusted
// authorities. So every answer's certificate is checked here once more.
bool certificate_holds(SoupSession* session, SoupMessage* message, GUri* uri)
{
    if (g_strcmp0(g_uri_get_scheme(uri), "https") != 0)
        return true;
    GTlsCertificate* certificate = soup_message_get_tls_peer_certificate(message);
    GTlsDatabase* database = soup_session_get_tls_database(session);
    if (!certificate || !database)
        return false;
    int port = g_uri_get_port(uri);
    Owned<GSocketConnectable> identity(
        g_network_address_new(g_uri_get_host(uri), static_cast<guint16>(port > 0 ? port : 443)));
    auto errors = g_tls_database_verify_chain(database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
        identity.get(), nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
    return errors == 0;
}

bool is_web_scheme(const char* scheme, bool https_only)
{
    // GUri gives its scheme in lower case, so an exact comparison is enough here.
    std::string_view name(scheme ? scheme : "");
    return name == "https" || (!https_only && name == "http");
}

// The statuses a redirect is followed for, as browsers do.
bool is_followed_redirect(guint status)
{
    // Other 3xx statuses, such as 304, go to the caller as final answers.
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Owned<SoupSession> make_session(const Request& request)
{
    Owned<SoupSession> session(
        soup_session_new_with_options("timeout", stall_seconds, "user-agent", request.user_agent.c_str(), nullptr));
    // Bodies arrive exactly as sent, so that the limits count what the server
    // sends; the updater asks for nothing compressed.
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
    if (request.proxy) {
        Owned<GProxyResolver> resolver(g_simple_proxy_resolver_new(request.proxy->c_str(), nullptr));
        soup_session_set_proxy_resolver(session.get(), resolver.get());
    }
    if (request.ca_file) {
        Owned<GTlsDatabase> database(g_tls_file_database_new(request.ca_file->c_str(), nullptr));
        // A CA file that cannot be loaded fails the whole request; going on would check
        // certificates against the system's store, which the request asked to replace.
        if (!database)
            return nullptr;
        soup_session_set_tls_database(session.get(), database.get());
    }
    return session;
}

}

std::string user_agent()
{
    return "tessaly-updater/" + std::string(shell::build::shell_version);
}

// libsoup rather than libcurl: WebKit has already loaded it, with GLib's TLS
// and the desktop's proxy settings, so an update check maps no second HTTP
// and TLS stack into the program.
shell::Result<ResponseHead> get(const Request& request, const OnHead& on_head, const OnBody& on_body)
{
    auto sending_failed = shell::Error("error sending request for url (" + request.url + ")");
    // Must come before the session, which ties itself to the thread's default context when it is
    // made.
    ThreadContext context;
    auto session = make_session(request);
    if (!session)
        return sending_failed;
    // Declared ahead of deadline and on_stop, which hold bare pointers to it. Destruction runs in
    // reverse order, so both are gone, and the timer thread is joined, before the cancellable is
    // released.
    Owned<GCancellable> cancellable(g_cancellable_new());
    Deadline deadline(cancellable.get(), request.timeout);
    // A program that is ending does not wait for a transfer its task started.
    std::stop_callback on_stop(request.stop, [c = cancellable.get()] { g_cancellable_cancel(c); });

    OwnedUri uri(g_uri_parse(request.url.c_str(), uri_flags, nullptr));
    // Decided once, from the URL the caller gave, and kept for all hops. The raw text may say
    // "HTTPS:", hence the comparison that ignores case.
    bool https_only = starts_with_ignoring_case(request.url, "https:") && !request.allow_insecure_redirects;
    if (!uri || !is_web_scheme(g_uri_get_scheme(uri.get()), false))
        return sending_failed;

    for (int redirects = 0;; ++redirects) {
        Owned<SoupMessage> message(soup_message_new_from_uri("GET", uri.get()));
        // Left to libsoup, redirects would be followed inside the send call, past this loop's
        // count, scheme rule and certificate check.
        soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
        SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
        for (const auto& [name, value] : request.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());

        // Returns once the head has arrived; the body is still to be read from the stream. Null
        // means that the transfer failed or was cancelled, while a status such as 404 is an
        // ordinary answer here.
        Owned<GInputStream> body(soup_session_send(session.get(), message.get(), cancellable.get(), nullptr));
        if (!body)
            return sending_failed;
        if (!certificate_holds(session.get(), message.get(), uri.get()))
            return sending_failed;
        guint status = soup_message_get_status(message.get());
        SoupMessageHeaders* response = soup_message_get_response_headers(message.get());

        const char* location = soup_message_headers_get_one(response, "Location");
        if (is_followed_redirect(status) && location) {
            if (redirects == max_redirects)
                return sending_failed;
            // Location may be relative: at path /a/b, the value "c" leads to /a/c on the same
            // host. The result replaces uri and so becomes the base for the next hop.
            OwnedUri next(g_uri_parse_relative(uri.get(), location, uri_flags, nullptr));
            if (!next || !is_web_scheme(g_uri_get_scheme(next.get()), https_only))
                return sending_failed;
            uri = std::move(next);
            continue;
        }

        ResponseHead head;
        head.status = static_cast<long>(status);
        if (const char* length = soup_message_headers_get_one(response, "Content-Length"))
            head.content_length = parse_unsigned(trim(length));
        // Asked before the limit is applied, so a caller that wants only the head gets it even
        // when the announced body is too large.
        if (!on_head(head))
            return head;
        // Refuses an oversized body before reading any of it. The header may be absent or
        // unreadable, so the count in the loop below still has to enforce the limit.
        if (head.content_length && *head.content_length > request.max_body_bytes) {
            return shell::Error("response body larger than " + std::to_string(request.max_body_bytes)
                + " bytes for url (" + request.url + ")");
        }
        std::array<char, piece_size> piece;
        std::uint64_t received = 0;
        for (;;) {
            gssize length = g_input_stream_read(body.get(), piece.data(), piece.size(), cancellable.get(), nullptr);
            if (length < 0)
                return sending_failed;
            if (length == 0)
                return head;
            auto size = static_cast<std::uint64_t>(length);
            // received never exceeds the limit, so the subtraction cannot wrap. With a limit of
            // 100 and 90 received, a piece of 10 passes and one of 11 fails; the failing piece is
            // not delivered, but earlier ones already were.
            if (size > request.max_body_bytes - received) {
                return shell::Error("response body larger than " + std::to_string(request.max_body_bytes)
                    + " bytes for url (" + request.url + ")");
            }
            received += size;
            // The view points into piece, which the next read overwrites, so the callback must
            // copy what it wants to keep.
            on_body(std::string_view(piece.data(), static_cast<std::size_t>(length)));
        }
    }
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
    // A plain scan, so the table needs no order; a status without an entry, such as 306, falls
    // through to the text below.
    for (const auto& [code, reason] : reasons) {
        if (code == status)
            return std::to_string(status) + " " + reason;
    }
    return std::to_string(status) + " <unknown status code>";
}

}
