/*
 * Runs an application on a test platform and checks dialogs from request to answer, with the test
 * playing the user. One path starts in the page: a simulated call reaches the dialog service, the
 * platform records a dialog, the test answers it by index, and the reply comes back as JSON. The
 * other path calls the shell functions directly, either blocking a worker thread or passing a
 * callback. Dialogs are numbered in the order they were shown, and answered ones keep their
 * number, so tests wait for a dialog count before reading or answering an index.
 */
#include "service_call.h"
#include "shell/dialog.h"
#include "shell/dialog_service.h"

#include <gtest/gtest.h>

#include <future>
#include <stop_token>
#include <thread>

namespace tessaly {
namespace {

using nlohmann::json;
using shell::MessageAnswer;
using shell::MessageButtons;
using shell::MessageDialog;
using shell::MessageKind;
using testing::rejected;
using testing::resolved;

// An upper bound for waits that end as soon as their condition holds, so a passing test does not
// spend this time.
constexpr auto dialog_timeout = std::chrono::seconds(10);

// A dialog with just a title and a message, for tests that care about the answer and not about
// what is shown. Kind, buttons and labels keep their defaults.
MessageDialog note()
{
    MessageDialog dialog;
    dialog.title = "Note";
    dialog.message = "Saved";
    return dialog;
}

class DialogTest : public testing::AppTest {
protected:
    // The package name set here is the title expected later for page calls that give none, so the
    // expected dialogs that say "Tessaly" depend on it. The test body needs the main window,
    // because page calls are simulated on it.
    void SetUp() override
    {
        auto context = testing::one_window_context();
        context.package.name = "Tessaly";
        start_app(
            [](std::unique_ptr<shell::Platform> owned) {
                shell::Builder builder(std::move(owned));
                builder.service(std::make_unique<shell::DialogService>());
                return builder;
            },
            testing::allowing_everything(context));
        ASSERT_TRUE(main_window_ready());
    }

    // Starts a page call whose answer may come later.
    std::shared_future<std::string> start(const std::string& operation, const json& args)
    {
        // The promise is shared with the reply callback because the answer may arrive long after
        // this function has returned. The callback's copy keeps it alive until then.
        auto reply = std::make_shared<std::promise<std::string>>();
        // The future is taken before the call is made, since a rejected call may be answered at
        // once. It is a shared future so that a test can poll it with pending() and later read it
        // through envelope().
        std::shared_future<std::string> answer = reply->get_future().share();
        // The work may capture locals by reference because on_main hands back the result of the
        // work, so it has finished when on_main returns. The reply callback outlives this block
        // and therefore captures its promise by value.
        running->on_main([&] {
            platform->window("main")->simulate_page_call("plugin:dialog|" + operation, args.dump(),
                "http://localhost:3000/", [reply](std::string text) { reply->set_value(std::move(text)); });
        });
        return answer;
    }

    // Waits for the reply and parses it. A late reply is reported with ADD_FAILURE, since the
    // ASSERT macros cannot be used in a function that returns a value; the null returned then
    // merely lets the test go on.
    static json envelope(const std::shared_future<std::string>& reply)
    {
        if (reply.wait_for(dialog_timeout) != std::future_status::ready) {
            ADD_FAILURE() << "the call was not answered";
            return nullptr;
        }
        return json::parse(reply.get());
    }

    // A wait of zero polls the state without blocking, so this tells whether the reply has arrived
    // by now and says nothing about later.
    static bool pending(const std::shared_future<std::string>& reply)
    {
        return reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
    }
};

TEST_F(DialogTest, MessageDialogsShowWhatThePageAskedAndAnswerWithTheButton)
{
    // One page call and its outcome: the operation and arguments sent, the dialog the platform
    // should record, the button the test presses, and the value the call should resolve with.
    struct Case {
        std::string operation;
        json args;
        MessageDialog shown;
        MessageAnswer answer;
        json value;
    };
    // Labels left out stay nullopt, which is also what the recorded dialog must hold when the page
    // sent no label. The service does not fill in default button texts.
    auto dialog = [](std::string title, std::string message, MessageKind kind, MessageButtons buttons,
                      std::optional<std::string> ok = {}, std::optional<std::string> cancel = {}) {
        return MessageDialog { std::move(title), std::move(message), kind, buttons, std::move(ok), std::move(cancel) };
    };
    // A message call resolves with null whichever way it is closed. An ask is true for Yes and
    // false for No or Cancel; a confirm is true for Ok and false for Cancel.
    const std::vector<Case> cases = {
        { "message", { { "message", "Saved" }, { "title", "Playlist" } },
            dialog("Playlist", "Saved", MessageKind::Info, MessageButtons::Ok), MessageAnswer::Ok, nullptr },
        // Without a title the dialog carries the product's name; closing it answers too.
        { "message", { { "message", "Offline" }, { "kind", "error" }, { "okLabel", "Understood" } },
            dialog("Tessaly", "Offline", MessageKind::Error, MessageButtons::Ok, "Understood"), MessageAnswer::Cancel,
            nullptr },
        { "ask", { { "message", "Delete?" }, { "kind", "warning" }, { "yesLabel", "Delete" }, { "noLabel", "Keep" } },
            dialog("Tessaly", "Delete?", MessageKind::Warning, MessageButtons::YesNo, "Delete", "Keep"),
            MessageAnswer::Yes, true },
        { "ask", { { "message", "Delete?" } }, dialog("Tessaly", "Delete?", MessageKind::Info, MessageButtons::YesNo),
            MessageAnswer::No, false },
        { "ask", { { "message", "Delete?" } }, dialog("Tessaly", "Delete?", MessageKind::Info, MessageButtons::YesNo),
            MessageAnswer::Cancel, false },
        { "confirm",
            { { "message", "Install?" }, { "title", "Update" }, { "okLabel", "Install & Restart" },
                { "cancelLabel", "Later" } },
            dialog("Update", "Install?", MessageKind::Info, MessageButtons::OkCancel, "Install & Restart", "Later"),
            MessageAnswer::Ok, true },
        { "confirm", { { "message", "Install?" } },
            dialog("Tessaly", "Install?", MessageKind::Info, MessageButtons::OkCancel), MessageAnswer::Cancel, false },
    };
    // Each case adds one dialog and answered dialogs stay in the list, so case i owns dialog i.
    // Case 2, for instance, waits until three dialogs exist and then reads index 2.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& each = cases[i];
        auto reply = start(each.operation, each.args);
        ASSERT_TRUE(platform->wait_for_dialogs(i + 1, dialog_timeout)) << each.args;
        // The call stays pending, and the loop keeps running, until the user answers.
        running->on_main([] {});
        EXPECT_TRUE(pending(reply)) << each.args;

        auto shown = std::get<MessageDialog>(platform->dialogs()[i]);
        EXPECT_EQ(shown.title, each.shown.title);
        EXPECT_EQ(shown.message, each.shown.message);
        EXPECT_EQ(shown.kind, each.shown.kind);
        EXPECT_EQ(shown.buttons, each.shown.buttons);
        EXPECT_EQ(shown.ok_label, each.shown.ok_label);
        EXPECT_EQ(shown.cancel_label, each.shown.cancel_label);

        ASSERT_TRUE(platform->answer_message(i, each.answer).ok());
        EXPECT_EQ(envelope(reply), resolved(each.value)) << each.args;
    }
}

TEST_F(DialogTest, FileDialogsAnswerWithPathsOrNull)
{
    // Five calls are left open together. Each start() returns after its call was made on the main
    // thread, and the indexes 0 to 4 used below rely on the dialogs appearing in that order.
    auto open_one = start("open", { { "title", "Import" }, { "defaultPath", "/music" } });
    auto open_many = start("open",
        { { "multiple", true }, { "filters", { { { "name", "Audio" }, { "extensions", { "mp3", ".flac" } } } } } });
    auto open_folder = start("open", { { "directory", true } });
    // An empty filter list is valid and means the same as giving no filters: the call is not
    // rejected.
    auto save = start("save", { { "defaultPath", "/music/mix.m3u" }, { "filters", json::array() } });
    auto save_cancelled = start("save", json::object());
    ASSERT_TRUE(platform->wait_for_dialogs(5, dialog_timeout));

    // A copy of the dialogs shown so far. std::get throws if an entry is of another kind, so these
    // reads also check that calls 0 to 2 opened open dialogs and call 3 a save dialog.
    auto shown = platform->dialogs();
    auto first = std::get<shell::OpenDialog>(shown[0]);
    EXPECT_EQ(first.title, "Import");
    EXPECT_EQ(first.default_path, "/music");
    EXPECT_FALSE(first.multiple);
    EXPECT_FALSE(first.directory);
    auto second = std::get<shell::OpenDialog>(shown[1]);
    EXPECT_TRUE(second.multiple);
    ASSERT_EQ(second.filters.size(), 1u);
    EXPECT_EQ(second.filters[0].name, "Audio");
    // The page sent "mp3" and ".flac"; the leading dot is removed, so both spellings reach the
    // platform in the same form.
    EXPECT_EQ(second.filters[0].extensions, (std::vector<std::string> { "mp3", "flac" }));
    EXPECT_TRUE(std::get<shell::OpenDialog>(shown[2]).directory);
    EXPECT_EQ(std::get<shell::SaveDialog>(shown[3]).default_path, "/music/mix.m3u");

    // A dialog of one kind cannot be answered as another, nor twice.
    EXPECT_FALSE(platform->answer_save(0, "/x").ok());
    // Index 9 is past the five dialogs, and the platform reports that as an error result.
    EXPECT_FALSE(platform->answer_open(9, {}).ok());

    // Dialog 0 must still accept its answer here, which shows that the refused answer_save above
    // did not use it up.
    ASSERT_TRUE(platform->answer_open(0, { "/music/a.mp3" }).ok());
    ASSERT_TRUE(platform->answer_open(1, { "/music/a.mp3", "/music/b.flac" }).ok());
    ASSERT_TRUE(platform->answer_open(2, {}).ok());
    ASSERT_TRUE(platform->answer_save(3, "/music/mix.m3u").ok());
    ASSERT_TRUE(platform->answer_save(4, std::nullopt).ok());
    auto again = platform->answer_open(0, { "/again" });
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(), "dialog 0 is of another kind or was answered already");

    // The shape of the value follows the request. A single choice resolves with a plain string, a
    // multiple choice with an array, and an empty selection or a cancelled save with null.
    EXPECT_EQ(envelope(open_one), resolved("/music/a.mp3"));
    EXPECT_EQ(envelope(open_many), resolved({ "/music/a.mp3", "/music/b.flac" }));
    EXPECT_EQ(envelope(open_folder), resolved(nullptr));
    EXPECT_EQ(envelope(save), resolved("/music/mix.m3u"));
    EXPECT_EQ(envelope(save_cancelled), resolved(nullptr));
}

TEST_F(DialogTest, BadArgumentsAreRejectedBeforeAnyDialogShows)
{
    // Operation, arguments and the exact error text. The text names the argument and the command,
    // so a page author can tell which of several arguments was wrong.
    const std::vector<std::tuple<std::string, json, std::string>> cases = {
        { "message", json::object(),
            "invalid args `message` for command `message`: command message missing required key message" },
        { "ask", { { "message", "?" }, { "kind", "fatal" } },
            "invalid args `kind` for command `ask`: unknown variant `fatal`, expected one of `info`, `warning`, "
            "`error`" },
        { "confirm", { { "message", "?" }, { "okLabel", 1 } },
            "invalid args `okLabel` for command `confirm`: invalid type: integer `1`, expected a string" },
        { "open", { { "multiple", "yes" } },
            "invalid args `multiple` for command `open`: invalid type: string \"yes\", expected a boolean" },
        { "open", { { "filters", json::array({ { { "name", "Audio" } } }) } },
            "invalid args `filters` for command `open`: invalid type: map, expected a filter {name, extensions: "
            "[string]}" },
        { "save", { { "filters", { { { "name", "Audio" }, { "extensions", { 3 } } } } } },
            "invalid args `filters` for command `save`: invalid type: map, expected a filter {name, extensions: "
            "[string]}" },
        { "save", { { "filters", "audio" } },
            "invalid args `filters` for command `save`: invalid type: string \"audio\", expected a list of filters" },
        { "prompt", json::object(), "Command prompt not found" },
    };
    for (const auto& [operation, args, error] : cases)
        EXPECT_EQ(envelope(start(operation, args)), rejected(error)) << operation << " " << args;
    // Checked after all the replies have arrived, so a dialog opened by one of the rejected calls
    // would be in the list by now.
    EXPECT_TRUE(platform->dialogs().empty());
}

TEST_F(DialogTest, ATaskWaitsForTheAnswerOnItsOwnThread)
{
    MessageDialog update { "Update Available", "Version 2.0.0 is available.", MessageKind::Info,
        MessageButtons::OkCancel, "Install & Restart", "Later" };
    // launch::async forces a separate thread. A deferred task would not start until get(), and the
    // dialog awaited on the next line would not appear.
    auto answered = std::async(std::launch::async, [&] { return shell::show_message(*app, update); });
    ASSERT_TRUE(platform->wait_for_dialogs(1, dialog_timeout));
    // The task is blocked, the main loop is not.
    running->on_main([] {});
    // A short wait that is expected to run out: show_message must not return before the user
    // answers.
    EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(std::get<MessageDialog>(platform->dialogs()[0]).ok_label, "Install & Restart");
    ASSERT_TRUE(platform->answer_message(0, MessageAnswer::Cancel).ok());
    auto answer = answered.get();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value(), MessageAnswer::Cancel);
    EXPECT_FALSE(shell::accepted(answer.value()));

    // Both tasks start at once, so either dialog may be recorded first. Dialog 0 is the message
    // answered above, which leaves indexes 1 and 2 for these two.
    auto opened = std::async(std::launch::async, [&] { return shell::show_open_dialog(*app, shell::OpenDialog {}); });
    auto saved = std::async(std::launch::async, [&] { return shell::show_save_dialog(*app, shell::SaveDialog {}); });
    ASSERT_TRUE(platform->wait_for_dialogs(3, dialog_timeout));
    auto shown = platform->dialogs();
    // The open dialog is at 1 or 2 and the save dialog takes the other place, 3 - open_index: 1
    // gives 2, and 2 gives 1.
    auto open_index = std::holds_alternative<shell::OpenDialog>(shown[1]) ? 1u : 2u;
    ASSERT_TRUE(platform->answer_open(open_index, { "/a", "/b" }).ok());
    ASSERT_TRUE(platform->answer_save(3 - open_index, "/c").ok());
    EXPECT_EQ(opened.get().value(), (std::vector<std::string> { "/a", "/b" }));
    EXPECT_EQ(saved.get().value(), std::optional<std::string>("/c"));
}

TEST_F(DialogTest, AStopOfTheWaitingTaskAnswersItsDialogAsDismissed)
{
    // One source for each task. They are declared before the futures, whose destructors wait for
    // the tasks, so the sources captured by reference outlive the threads using them.
    std::stop_source message_stop;
    std::stop_source open_stop;
    std::stop_source save_stop;
    auto answered
        = std::async(std::launch::async, [&] { return shell::show_message(*app, note(), message_stop.get_token()); });
    auto opened = std::async(
        std::launch::async, [&] { return shell::show_open_dialog(*app, shell::OpenDialog {}, open_stop.get_token()); });
    auto saved = std::async(
        std::launch::async, [&] { return shell::show_save_dialog(*app, shell::SaveDialog {}, save_stop.get_token()); });
    // All three dialogs must be up before the stop is requested; otherwise a task could find its
    // token already stopped, which is the separate case at the end.
    ASSERT_TRUE(platform->wait_for_dialogs(3, dialog_timeout));
    EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    for (auto* source : { &message_stop, &open_stop, &save_stop })
        source->request_stop();
    // No answer is given through the platform, so the results come from the stop alone. They equal
    // those of a user who dismisses the dialog: Cancel, no paths, and no save path.
    ASSERT_EQ(answered.wait_for(dialog_timeout), std::future_status::ready);
    EXPECT_EQ(answered.get().value(), MessageAnswer::Cancel);
    ASSERT_EQ(opened.wait_for(dialog_timeout), std::future_status::ready);
    EXPECT_TRUE(opened.get().value().empty());
    ASSERT_EQ(saved.wait_for(dialog_timeout), std::future_status::ready);
    EXPECT_EQ(saved.get().value(), std::nullopt);

    // A token already stopped does not wait at all.
    EXPECT_EQ(shell::show_message(*app, note(), message_stop.get_token()).value(), MessageAnswer::Cancel);
}

TEST_F(DialogTest, TheMainThreadGetsAnErrorInsteadOfBlockingAndMayPassACallback)
{
    // Waiting on the main thread would block the loop that has to deliver the answer, so the
    // blocking form returns an error there and shows nothing.
    auto refused = running->on_main([&] { return shell::show_message(*app, note()); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), shell::dialog_on_main_thread_error);
    auto refused_open = running->on_main([&] { return shell::show_open_dialog(*app, shell::OpenDialog {}); });
    ASSERT_FALSE(refused_open.ok());
    EXPECT_TRUE(platform->dialogs().empty());

    // Carries the answer together with whether the callback ran on the main thread.
    std::promise<std::pair<MessageAnswer, bool>> done;
    running->on_main([&] {
        shell::show_message(*app, note(), [&](MessageAnswer answer) {
            done.set_value({ answer, platform->is_main_thread() });
        });
    });
    // No wait is needed here: called on the main thread, the callback form has shown its dialog by
    // the time on_main returns.
    ASSERT_EQ(platform->dialogs().size(), 1u);
    ASSERT_TRUE(platform->answer_message(0, MessageAnswer::Ok).ok());
    auto [answer, on_main_thread] = done.get_future().get();
    EXPECT_EQ(answer, MessageAnswer::Ok);
    EXPECT_TRUE(on_main_thread);
}

TEST_F(DialogTest, TheCallbackFormFromAnotherThreadShowsTheDialogOnTheMainThread)
{
    std::promise<std::optional<std::string>> done;
    std::thread worker([&] {
        shell::show_save_dialog(*app, shell::SaveDialog { "Export", std::nullopt, {} },
            [&](std::optional<std::string> path) { done.set_value(std::move(path)); });
    });
    // Joining before any answer is given shows that the callback form returns without waiting for
    // the user. The dialog itself may appear later on the main thread, hence the wait that
    // follows.
    worker.join();
    ASSERT_TRUE(platform->wait_for_dialogs(1, dialog_timeout));
    EXPECT_EQ(std::get<shell::SaveDialog>(platform->dialogs()[0]).title, "Export");
    ASSERT_TRUE(platform->answer_save(0, "/out.m3u").ok());
    EXPECT_EQ(done.get_future().get(), std::optional<std::string>("/out.m3u"));
}

}
}
