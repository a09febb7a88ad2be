#pragma once

// Message and file dialogs for core code. The dialogs stand alone (they are
// not attached to any window) and are always shown on the main thread; the
// main loop keeps running while they are open.
//
// Two forms of each call:
// - with a `done` callback: safe from any thread, returns at once; `done`
//   runs on the main thread with the user's answer. If the application ends
//   first, `done` is never called.
// - without one: for tasks off the main thread, which block until the user
//   answers. On the main thread it returns an error instead of blocking. A
//   dialog the backend drops unanswered (the loop ended before it could be
//   shown, say) answers as a dismissed one would.

#include "shell/app_handle.h"
#include "shell/result.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaly::shell {

enum class MessageKind { Info, Warning, Error };

enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageDialog {
    std::string title;
    std::string message;
    MessageKind kind = MessageKind::Info;
    MessageButtons buttons = MessageButtons::Ok;
    // Labels that replace the standard ones: of the accepting button (OK,
    // Yes) and of the other one (Cancel, No).
    std::optional<std::string> ok_label;
    std::optional<std::string> cancel_label;
};

// The button the user chose. A dialog closed without choosing a button, by
// its window's close button or Escape, answers Cancel whatever its buttons.
enum class MessageAnswer { Ok, Cancel, Yes, No };

// Whether the answer is the accepting button's (OK or Yes).
inline bool accepted(MessageAnswer answer)
{
    return answer == MessageAnswer::Ok || answer == MessageAnswer::Yes;
}

struct FileFilter {
    std::string name;
    // Extensions without the dot ("mp3"); "*" stands for every file.
    std::vector<std::string> extensions;
};

struct OpenDialog {
    std::string title;
    // A folder to start in, or a file to start at.
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
    bool multiple = false;
    // Picks folders instead of files.
    bool directory = false;
};

struct SaveDialog {
    std::string title;
    // A folder to start in, or the file name to propose (in its folder).
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
};

void show_message(const AppHandle&, MessageDialog, std::function<void(MessageAnswer)> done);
// The chosen paths; none when the user cancelled.
void show_open_dialog(const AppHandle&, OpenDialog, std::function<void(std::vector<std::string>)> done);
// The chosen path; nothing when the user cancelled.
void show_save_dialog(const AppHandle&, SaveDialog, std::function<void(std::optional<std::string>)> done);

// A task passes its stop token: once the program asks it to stop, the call
// returns at once as if the dialog were dismissed.
Result<MessageAnswer> show_message(const AppHandle&, MessageDialog, std::stop_token = {});
Result<std::vector<std::string>> show_open_dialog(const AppHandle&, OpenDialog, std::stop_token = {});
Result<std::optional<std::string>> show_save_dialog(const AppHandle&, SaveDialog, std::stop_token = {});

// The text of the error that the blocking forms return on the main thread.
inline constexpr std::string_view dialog_on_main_thread_error
    = "a dialog cannot be waited for on the main thread; pass a callback instead";

}
