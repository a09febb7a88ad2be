/*
 * Turns a page's JSON arguments into a message, open or save dialog and hands it to the callback
 * forms of the show functions, which return at once. The readers share one Arguments object that
 * records what went wrong, so handle_call checks failed() before it shows anything. The page is
 * answered later, from the dialog's callback.
 */
#include "shell/dialog_service.h"

#include "shell/arguments.h"
#include "shell/context.h"
#include "shell/dialog.h"

#include <algorithm>

namespace tessaly::shell {

namespace {

// An empty result always goes with failed args, so a caller that has checked failed() may
// dereference it. A missing kind counts as Info; matching is exact, so "Warning" is refused.
std::optional<MessageKind> read_kind(Arguments& args)
{
    auto text = args.optional<std::string>("kind");
    if (args.failed())
        return std::nullopt;
    if (!text || *text == "info")
        return MessageKind::Info;
    if (*text == "warning")
        return MessageKind::Warning;
    if (*text == "error")
        return MessageKind::Error;
    args.fail("kind", "unknown variant `" + *text + "`, expected one of `info`, `warning`, `error`");
    return std::nullopt;
}

// The parts every message dialog shares. Without a title the dialog carries
// the product's name, so that the user can tell where it came from.
std::optional<MessageDialog> read_message(Arguments& args, const AppHandle& app, MessageButtons buttons)
{
    MessageDialog dialog;
    auto message = args.required<std::string>("message");
    auto title = args.optional<std::string>("title");
    auto kind = read_kind(args);
    if (args.failed())
        return std::nullopt;
    dialog.message = std::move(*message);
    dialog.title = title ? std::move(*title) : app.context().package.name;
    dialog.kind = *kind;
    dialog.buttons = buttons;
    return dialog;
}

// Without a filters argument the result is an empty list, which is a success; nullopt means that
// args has failed. One malformed filter fails the whole list.
std::optional<std::vector<FileFilter>> read_filters(Arguments& args)
{
    auto filters = args.optional<nlohmann::json>("filters");
    if (args.failed())
        return std::nullopt;
    std::vector<FileFilter> read;
    if (!filters)
        return read;
    // Must pass before the loop below reads a filter: get<std::string>() throws on another type,
    // and operator[] on a const object needs the key to exist. An empty extensions list passes.
    auto shape = [](const nlohmann::json& filter) {
        if (!filter.is_object() || !filter.contains("name") || !filter["name"].is_string()
            || !filter.contains("extensions") || !filter["extensions"].is_array())
            return false;
        const auto& extensions = filter["extensions"];
        return std::all_of(extensions.begin(), extensions.end(), [](const auto& each) { return each.is_string(); });
    };
    if (!filters->is_array()) {
        args.fail("filters", invalid_type(*filters, "a list of filters"));
        return std::nullopt;
    }
    for (const auto& filter : *filters) {
        if (!shape(filter)) {
            args.fail("filters", invalid_type(filter, "a filter {name, extensions: [string]}"));
            return std::nullopt;
        }
        FileFilter each { filter["name"].get<std::string>(), {} };
        for (const auto& extension : filter["extensions"]) {
            // At most one dot goes: ".tar.gz" becomes "tar.gz", and "*" stays as it is.
            auto text = extension.get<std::string>();
            // "mp3" and ".mp3" name the same extension.
            if (text.starts_with('.'))
                text.erase(0, 1);
            each.extensions.push_back(std::move(text));
        }
        read.push_back(std::move(each));
    }
    return read;
}

}

// Bad arguments still return true, because the operation was recognised; false is kept for unknown
// names.
bool DialogService::handle_call(AppHandle app, std::string_view operation, Invoke& invoke)
{
    Arguments args(invoke, operation);
    // A copy, because the dialog callbacks can run after this function has returned and must not
    // depend on the invoke reference.
    auto resolve = invoke.resolve;

    if (operation == "message") {
        auto dialog = read_message(args, app, MessageButtons::Ok);
        if (!dialog)
            return true;
        dialog->ok_label = args.optional<std::string>("okLabel");
        if (args.failed())
            return true;
        // The page gets null whichever way the dialog was closed.
        show_message(app, std::move(*dialog), [resolve](MessageAnswer) { resolve(nullptr); });
    } else if (operation == "ask" || operation == "confirm") {
        bool ask = operation == "ask";
        auto dialog = read_message(args, app, ask ? MessageButtons::YesNo : MessageButtons::OkCancel);
        if (!dialog)
            return true;
        dialog->ok_label = args.optional<std::string>(ask ? "yesLabel" : "okLabel");
        dialog->cancel_label = args.optional<std::string>(ask ? "noLabel" : "cancelLabel");
        if (args.failed())
            return true;
        // Closing a yes/no dialog with Escape answers Cancel, so the page gets false, as for No.
        show_message(app, std::move(*dialog), [resolve](MessageAnswer answer) { resolve(accepted(answer)); });
    } else if (operation == "open") {
        OpenDialog dialog;
        auto title = args.optional<std::string>("title");
        dialog.default_path = args.optional<std::string>("defaultPath");
        dialog.multiple = args.optional<bool>("multiple").value_or(false);
        dialog.directory = args.optional<bool>("directory").value_or(false);
        auto filters = read_filters(args);
        if (args.failed())
            return true;
        dialog.title = title.value_or("");
        dialog.filters = std::move(*filters);
        // Read before dialog is moved away, since the callback needs it to shape the answer.
        bool multiple = dialog.multiple;
        show_open_dialog(app, std::move(dialog), [resolve, multiple](std::vector<std::string> paths) {
            // Cancelling gives null. Otherwise the flag, not the number of paths, decides the
            // form: one chosen file gives ["/a.mp3"] with multiple and "/a.mp3" without.
            if (paths.empty())
                resolve(nullptr);
            else if (multiple)
                resolve(paths);
            else
                resolve(paths.front());
        });
    } else if (operation == "save") {
        SaveDialog dialog;
        auto title = args.optional<std::string>("title");
        dialog.default_path = args.optional<std::string>("defaultPath");
        auto filters = read_filters(args);
        if (args.failed())
            return true;
        dialog.title = title.value_or("");
        dialog.filters = std::move(*filters);
        show_save_dialog(app, std::move(dialog), [resolve](std::optional<std::string> path) {
            if (path)
                resolve(*path);
            else
                resolve(nullptr);
        });
    } else {
        return false;
    }
    return true;
}

}
