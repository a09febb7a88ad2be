/*
 * Answers the page's update calls: check, download, install, and the last two in one. Arguments
 * are read and resources looked up in the call itself, so bad input is reported before a task
 * starts; the network and disk work runs in a task that resolves or rejects the call when it ends.
 * The steps are linked by resource ids: a check stores its offer and returns the id, a download
 * takes that id and stores the archive's bytes under another, and an install needs both.
 */
#include "update/updater_service.h"

#include "shell/arguments.h"
#include "shell/channel.h"
#include "shell/context.h"
#include "shell/url.h"
#include "update/updater.h"

#include <limits>
#include <memory>

namespace tessaly::update {

namespace {

using nlohmann::json;

// The bytes of a download, held for the page until it installs them.
struct DownloadedUpdate {
    Bytes bytes;
};

// The page's "headers" argument: an object of header names and text values.
std::optional<Headers> read_headers(shell::Arguments& arguments)
{
    // An absent argument gives an empty list. No value is returned only after a failure has been
    // recorded, so callers test arguments.failed() before they dereference the result.
    Headers headers;
    auto value = arguments.optional<json>("headers");
    if (arguments.failed() || !value)
        return headers;
    if (!value->is_object()) {
        arguments.fail("headers", shell::invalid_type(*value, "a map"));
        return std::nullopt;
    }
    for (const auto& [name, text] : value->items()) {
        if (!text.is_string()) {
            arguments.fail("headers", shell::invalid_type(text, "a string"));
            return std::nullopt;
        }
        // A line break would let a page smuggle in headers or a second request.
        auto header = name + text.get<std::string>();
        // Name and value are joined so that one search covers both. A colon in the name would end
        // it early: name "A:b" with value "c" would go out as header "A" with value "b: c".
        if (name.empty() || header.find_first_of("\r\n") != std::string::npos || name.find(':') != std::string::npos) {
            arguments.fail("headers", "invalid HTTP header `" + name + "`");
            return std::nullopt;
        }
        headers.emplace_back(name, text.get<std::string>());
    }
    return headers;
}

std::optional<std::chrono::milliseconds> read_timeout(shell::Arguments& arguments)
{
    auto milliseconds = arguments.optional<std::uint64_t>("timeout");
    if (!milliseconds)
        return std::nullopt;
    return std::chrono::milliseconds(*milliseconds);
}

std::optional<shell::ResourceId> read_rid(shell::Arguments& arguments, std::string_view key)
{
    auto id = arguments.required<std::uint64_t>(key);
    if (!id)
        return std::nullopt;
    // The range is checked before the cast: with 32-bit ids, 4294967296 would turn into 0 and
    // could reach a different resource.
    if (*id > std::numeric_limits<shell::ResourceId>::max()) {
        arguments.fail(key, "invalid value: integer `" + std::to_string(*id) + "`, expected u32");
        return std::nullopt;
    }
    return static_cast<shell::ResourceId>(*id);
}

// Absent date and notes are sent as null, so the page finds the same keys in every offer.
json offer_json(shell::ResourceId rid, const UpdateOffer& offer)
{
    return {
        { "rid", rid },
        { "currentVersion", offer.current_version },
        { "version", offer.version },
        { "date", offer.date ? json(*offer.date) : json(nullptr) },
        { "body", offer.notes ? json(*offer.notes) : json(nullptr) },
        { "rawJson", offer.raw_json },
    };
}

// Reports a download's progress to the page: "Started" before the first
// piece (or before "Finished" when the body is empty), a "Progress" for
// every piece, and "Finished" once the body is complete.
struct ProgressEvents {
    std::optional<shell::Channel> channel;
    bool started = false;

    void start(std::optional<std::uint64_t> total)
    {
        // Both piece and finish call this, and the flag lets just the first call through. A body
        // of 200 bytes in two equal pieces gives Started with 200, Progress with 100 twice, then
        // Finished.
        if (started)
            return;
        started = true;
        send({ { "event", "Started" }, { "data", { { "contentLength", total ? json(*total) : json(nullptr) } } } });
    }
    void piece(std::size_t length, std::optional<std::uint64_t> total)
    {
        start(total);
        send({ { "event", "Progress" }, { "data", { { "chunkLength", length } } } });
    }
    void finish()
    {
        // Sends something only when the body was empty; no total is known here, so contentLength
        // is then null.
        start(std::nullopt);
        send({ { "event", "Finished" } });
    }
    void send(const json& message) const
    {
        if (channel)
            channel->send(message);
    }
};

struct DownloadRequest {
    // Shared with the resource table, so the offer outlives a release of its id while the task
    // runs.
    std::shared_ptr<UpdateOffer> offer;
    // Shared because the chunk and finish callbacks must see the same started flag.
    std::shared_ptr<ProgressEvents> events;
    DownloadOptions options;
};

std::optional<DownloadRequest> read_download(shell::AppHandle& app, shell::Invoke& invoke, shell::Arguments& arguments)
{
    DownloadRequest request;
    auto rid = read_rid(arguments, "rid");
    auto channel_argument = arguments.required<json>("onEvent");
    auto headers = read_headers(arguments);
    auto timeout = read_timeout(arguments);
    // One test after all four reads: past it the id, the channel argument and the headers hold
    // values and can be dereferenced.
    if (arguments.failed())
        return std::nullopt;
    request.offer = app.resources().get<UpdateOffer>(*rid);
    if (!request.offer) {
        invoke.reject("update " + std::to_string(*rid) + " not found");
        return std::nullopt;
    }
    request.events = std::make_shared<ProgressEvents>();
    request.events->channel = shell::Channel::from_argument(app, invoke.window_label, *channel_argument);
    if (!request.events->channel) {
        arguments.fail("onEvent", "expected a channel");
        return std::nullopt;
    }
    request.options.headers = std::move(*headers);
    request.options.timeout = timeout;
    return request;
}

// Runs the operation as a task of its own and answers the page from there.
void answer_later(shell::AppHandle& app, shell::Invoke& invoke, std::string name,
    std::function<shell::Result<json>(const Updater&, shell::AppHandle&, std::stop_token)> work)
{
    app.run(
        std::move(name),
        [app, work = std::move(work)](std::stop_token stop) mutable -> shell::Result<json> {
            TRY(auto updater, obtain_updater(app));
            return work(updater, app, std::move(stop));
        },
        [resolve = invoke.resolve, reject = invoke.reject](const shell::Result<json>& result) {
            if (!result)
                reject(result.error().message());
            else
                resolve(result.value());
        });
}

void check(shell::AppHandle& app, shell::Invoke& invoke, shell::Arguments& arguments)
{
    CheckOptions options;
    auto headers = read_headers(arguments);
    options.timeout = read_timeout(arguments);
    options.proxy = arguments.optional<std::string>("proxy");
    options.target = arguments.optional<std::string>("target");
    options.allow_downgrades = arguments.optional<bool>("allowDowngrades").value_or(false);
    if (arguments.failed())
        return;
    options.headers = std::move(*headers);
    // The lambda owns a copy of the options and is mutable because the stop token exists only once
    // the task runs.
    answer_later(app, invoke, "updater check",
        [options](
            const Updater& updater, shell::AppHandle& task_app, std::stop_token stop) mutable -> shell::Result<json> {
            options.stop = std::move(stop);
            TRY(auto offer, updater.check(options));
            if (!offer)
                return json(nullptr);
            // The stored offer and the answer come from the same object; the page passes the
            // returned id to a later download or install.
            auto held = std::make_shared<UpdateOffer>(std::move(*offer));
            auto rid = task_app.resources().add(held);
            return offer_json(rid, *held);
        });
}

// What a download is for: bytes the page installs later, or an installation
// right after it.
enum class DownloadKind { KeepForLaterInstall, InstallRightAway };

void download(shell::AppHandle& app, shell::Invoke& invoke, shell::Arguments& arguments, DownloadKind kind)
{
    auto request = read_download(app, invoke, arguments);
    if (!request)
        return;
    answer_later(app, invoke,
        kind == DownloadKind::InstallRightAway ? "updater download and install" : "updater download",
        [request = std::move(*request), kind](
            const Updater& updater, shell::AppHandle& task_app, std::stop_token stop) mutable -> shell::Result<json> {
            request.options.stop = std::move(stop);
            auto events = request.events;
            auto on_chunk
                = [events](std::size_t length, std::optional<std::uint64_t> total) { events->piece(length, total); };
            auto on_finished = [events] { events->finish(); };
            TRY(auto bytes, updater.download(*request.offer, on_chunk, on_finished, request.options));
            // Here the bytes live only as long as the task and the page gets null. In the other
            // case they stay in the resource table until an install succeeds or the page's
            // resource is released, and the answer is their id.
            if (kind == DownloadKind::InstallRightAway) {
                TRY_VOID(updater.install(*request.offer, bytes));
                return json(nullptr);
            }
            return json(
                task_app.resources().add(std::make_shared<DownloadedUpdate>(DownloadedUpdate { std::move(bytes) })));
        });
}

// The update id and the bytes id are separate arguments. The bytes are released only after a
// successful installation; an error returns earlier and leaves them there for another attempt.
void install(shell::AppHandle& app, shell::Invoke& invoke, shell::Arguments& arguments)
{
    auto update_rid = read_rid(arguments, "updateRid");
    auto bytes_rid = read_rid(arguments, "bytesRid");
    if (arguments.failed())
        return;
    auto offer = app.resources().get<UpdateOffer>(*update_rid);
    if (!offer) {
        invoke.reject("update " + std::to_string(*update_rid) + " not found");
        return;
    }
    auto downloaded = app.resources().get<DownloadedUpdate>(*bytes_rid);
    if (!downloaded) {
        invoke.reject("downloaded update " + std::to_string(*bytes_rid) + " not found");
        return;
    }
    // The task holds both objects through shared pointers, so they stay alive even if their ids
    // are released meanwhile.
    answer_later(app, invoke, "updater install",
        [offer, downloaded, bytes_rid = *bytes_rid](
            const Updater& updater, shell::AppHandle& task_app, std::stop_token) -> shell::Result<json> {
            // A stop does not cut the installation short: between its renames
            // the program's folder would be left half replaced.
            TRY_VOID(updater.install(*offer, downloaded->bytes));
            // The bytes served their one purpose; the archive can be large.
            task_app.resources().release(bytes_rid);
            return json(nullptr);
        });
}

}

// Refuses a configuration with an endpoint that is not https, unless insecure transport is
// switched on. Endpoints are tested as configured, before their placeholders are filled in. An
// empty list passes; Updater::create reports that when an operation runs.
shell::Result<void> UpdaterService::initialize(shell::AppHandle app)
{
    const auto& settings = app.context().updater;
    if (settings.insecure_transport)
        return {};
    for (const auto& endpoint : settings.endpoints) {
        auto url = shell::Url::parse(endpoint);
        if (!url || url.value().scheme != "https")
            return shell::Error("The configured updater endpoint must use a secure protocol like `https`.");
    }
    return {};
}

// False means just that the operation is unknown. Once a name matches the result is true, even
// when the arguments were bad, because the call has then been answered through the invoke or will
// be by its task.
bool UpdaterService::handle_call(shell::AppHandle app, std::string_view operation, shell::Invoke& invoke)
{
    shell::Arguments arguments(invoke, operation);
    if (operation == "check")
        check(app, invoke, arguments);
    else if (operation == "download")
        download(app, invoke, arguments, DownloadKind::KeepForLaterInstall);
    else if (operation == "download_and_install")
        download(app, invoke, arguments, DownloadKind::InstallRightAway);
    else if (operation == "install")
        install(app, invoke, arguments);
    else
        return false;
    return true;
}

}
