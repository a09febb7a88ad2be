/*
 * Turns dialog descriptions into GTK 3 dialogs and gives the user's choice back through a
 * callback. Each show function builds the dialog, hands the callback to the "response" signal as
 * data the connection owns, shows the dialog and returns without waiting for an answer. The
 * response handlers take the callback out of that data first, then let go of the dialog, and only
 * then call it. The open and save dialogs share one path that reports a list of file names, which
 * the save dialog narrows to one or none.
 */
#include "shell/gtk/gtk_dialogs.h"

#include "shell/gtk/gobject_ptr.h"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>
#include <utility>

namespace tessaly::shell::gtk {

namespace {

// Button labels are mnemonics in GTK; a label of the program's own must show
// its underscores as they are.
std::string literal_label(const std::string& label)
{
    // "save_as" becomes "save__as", which GTK draws with one underscore and no access key.
    std::string escaped;
    for (char c : label) {
        if (c == '_')
            escaped += '_';
        escaped += c;
    }
    return escaped;
}

GtkMessageType message_type(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Info:
        return GTK_MESSAGE_INFO;
    case MessageKind::Warning:
        return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
        return GTK_MESSAGE_ERROR;
    }
    return GTK_MESSAGE_INFO;
}

MessageAnswer answer_for(gint response)
{
    switch (response) {
    case GTK_RESPONSE_OK:
        return MessageAnswer::Ok;
    case GTK_RESPONSE_YES:
        return MessageAnswer::Yes;
    case GTK_RESPONSE_NO:
        return MessageAnswer::No;
    default:
        // Cancel, and closing the dialog without a button.
        return MessageAnswer::Cancel;
    }
}

// Signal data that the signal's own disconnection frees.
template<typename T>
void connect_owned(gpointer instance, const char* signal, GCallback callback, std::unique_ptr<T> data)
{
    // release() gives the data to the closure, whose notify wraps it in a temporary unique_ptr so
    // that it is deleted as its real type T.
    g_signal_connect_data(
        instance, signal, callback, data.release(),
        [](gpointer owned, GClosure*) { std::unique_ptr<T>(static_cast<T*>(owned)); }, static_cast<GConnectFlags>(0));
}

struct MessageResponse {
    std::function<void(MessageAnswer)> done;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data)
{
    // Taken out first, because `data` is gone once the dialog is destroyed.
    auto done = std::exchange(static_cast<MessageResponse*>(data)->done, nullptr);
    // Destroying the dialog disconnects this handler and frees `data`.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (done)
        done(answer_for(response));
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters)
{
    for (const auto& filter : filters) {
        // The chooser takes the filter's floating reference.
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        // A lone "*" is passed as it is, since extension_pattern would turn it into "*.[*]", which
        // matches only names ending in a dot and a star.
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : extension_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

bool is_folder(const std::string& path)
{
    return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

std::string folder_of(const std::string& path)
{
    g_autofree char* folder = g_path_get_dirname(path.c_str());
    return folder;
}

std::string name_of(const std::string& path)
{
    g_autofree char* name = g_path_get_basename(path.c_str());
    return name;
}

// Signal data for a file chooser. It owns the chooser while the chooser's handler owns it; that
// cycle keeps the native dialog alive while it is shown, and disconnecting the handler breaks it.
struct ChooserResponse {
    GObjectPtr<GtkFileChooserNative> chooser;
    std::function<void(std::vector<std::string>)> done;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    auto done = std::exchange(static_cast<ChooserResponse*>(data)->done, nullptr);
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* each = names; each; each = each->next)
            paths.emplace_back(static_cast<const char*>(each->data));
        g_slist_free_full(names, g_free);
    }
    // Disconnecting frees `data` and with it our reference to the chooser;
    // the signal emission holds its own until it ends.
    g_signal_handlers_disconnect_by_data(dialog, data);
    if (done)
        done(std::move(paths));
}

// Shows a chooser that reports the chosen paths, none when cancelled.
void show_chooser(GObjectPtr<GtkFileChooserNative> chooser, std::function<void(std::vector<std::string>)> done)
{
    // Read before the pointer is moved into the signal data, which leaves `chooser` empty.
    auto* native = chooser.get();
    connect_owned(native, "response", G_CALLBACK(on_chooser_response),
        std::make_unique<ChooserResponse>(ChooserResponse { std::move(chooser), std::move(done) }));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}

std::string extension_pattern(const std::string& extension)
{
    // "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]". The extension comes without its leading dot, which
    // is added here.
    std::string pattern = "*.";
    for (char c : extension) {
        // isalpha and its kin are undefined for negative values other than EOF, which a plain char
        // can hold for bytes of UTF-8 text.
        auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        } else if (c == '[' || c == ']' || c == '*' || c == '?') {
            // Characters special to the pattern match only themselves.
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// Builds the box without stock buttons and adds those asked for, each with a response code that
// answer_for maps back. The message goes through "%s", so percent signs in it stay text.
void show_message_dialog(const MessageDialog& dialog, std::function<void(MessageAnswer)> done)
{
    // No parent window: the dialog stands alone, as the update flows want.
    GtkWidget* widget = gtk_message_dialog_new(nullptr, static_cast<GtkDialogFlags>(0), message_type(dialog.kind),
        GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);

    // The standard labels keep their underscore as an access key; only a custom label is escaped.
    auto label = [](const std::optional<std::string>& custom, const char* standard) {
        return custom ? literal_label(*custom) : std::string(standard);
    };
    auto* gtk_dialog = GTK_DIALOG(widget);
    switch (dialog.buttons) {
    case MessageButtons::Ok:
        gtk_dialog_add_button(gtk_dialog, label(dialog.ok_label, "_OK").c_str(), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(gtk_dialog, GTK_RESPONSE_OK);
        break;
    case MessageButtons::OkCancel:
        gtk_dialog_add_button(gtk_dialog, label(dialog.cancel_label, "_Cancel").c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(gtk_dialog, label(dialog.ok_label, "_OK").c_str(), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(gtk_dialog, GTK_RESPONSE_OK);
        break;
    // `cancel_label` renames No here and `ok_label` renames Yes; pressing No reports
    // MessageAnswer::No, while closing the window still reports Cancel.
    case MessageButtons::YesNo:
        gtk_dialog_add_button(gtk_dialog, label(dialog.cancel_label, "_No").c_str(), GTK_RESPONSE_NO);
        gtk_dialog_add_button(gtk_dialog, label(dialog.ok_label, "_Yes").c_str(), GTK_RESPONSE_YES);
        gtk_dialog_set_default_response(gtk_dialog, GTK_RESPONSE_YES);
        break;
    }
    connect_owned(widget, "response", G_CALLBACK(on_message_response),
        std::make_unique<MessageResponse>(MessageResponse { std::move(done) }));
    gtk_widget_show(widget);
}

void show_open_dialog(const OpenDialog& dialog, std::function<void(std::vector<std::string>)> done)
{
    auto action = dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto chooser = adopt(gtk_file_chooser_native_new(dialog.title.c_str(), nullptr, action, nullptr, nullptr));
    auto* files = GTK_FILE_CHOOSER(chooser.get());
    gtk_file_chooser_set_select_multiple(files, dialog.multiple);
    if (!dialog.directory)
        add_filters(files, dialog.filters);
    // A folder is opened and an existing file is selected. For a missing file such as
    // "/music/new.mp3" the chooser opens "/music" if that is a folder; otherwise the path is
    // ignored and GTK picks the place.
    if (dialog.default_path) {
        const auto& path = *dialog.default_path;
        if (is_folder(path))
            gtk_file_chooser_set_current_folder(files, path.c_str());
        else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
            gtk_file_chooser_set_filename(files, path.c_str());
        else if (is_folder(folder_of(path)))
            gtk_file_chooser_set_current_folder(files, folder_of(path).c_str());
    }
    show_chooser(std::move(chooser), std::move(done));
}

void show_save_dialog(const SaveDialog& dialog, std::function<void(std::optional<std::string>)> done)
{
    auto chooser = adopt(
        gtk_file_chooser_native_new(dialog.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    auto* files = GTK_FILE_CHOOSER(chooser.get());
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    add_filters(files, dialog.filters);
    // Unlike opening, the file need not exist: "/music/new.mp3" proposes the name "new.mp3", even
    // when "/music" is missing and GTK picks the folder.
    if (dialog.default_path) {
        const auto& path = *dialog.default_path;
        if (is_folder(path)) {
            gtk_file_chooser_set_current_folder(files, path.c_str());
        } else {
            if (is_folder(folder_of(path)))
                gtk_file_chooser_set_current_folder(files, folder_of(path).c_str());
            gtk_file_chooser_set_current_name(files, name_of(path).c_str());
        }
    }
    // Cancelling gives an empty list, passed on as nullopt; a save chooser yields at most one
    // path.
    show_chooser(std::move(chooser), [done = std::move(done)](std::vector<std::string> paths) {
        done(paths.empty() ? std::nullopt : std::optional<std::string>(std::move(paths.front())));
    });
}

}
