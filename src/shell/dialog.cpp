#include "shell/dialog.h"

#include "shell/app_core.h"

#include <future>
#include <memory>
#include <mutex>
#include <stop_token>

namespace tessaly::shell {

namespace {

// Shows a dialog on the main thread. The posted work holds the platform only:
// work that never runs, because the loop ended, must not keep the application
// alive.
void on_main_thread(const AppHandle& app, std::function<void(Platform&)> show)
{
    auto& platform = app.core().platform();
    if (platform.is_main_thread())
        show(platform);
    else
        platform.post([&platform, show = std::move(show)] { show(platform); });
}

// The answer a blocked caller waits for. If the dialog's callback is dropped
// unanswered (the loop ended before the dialog was shown or answered), the
// last reference going away answers as a dismissed dialog would.
template<typename Answer>
class Waiter {
public:
    explicit Waiter(Answer unanswered)
        : m_unanswered(std::move(unanswered))
    {
    }
    ~Waiter() { set(std::move(m_unanswered)); }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    std::future<Answer> future() { return m_promise.get_future(); }
    void set(Answer answer)
    {
        std::call_once(m_once, [&] { m_promise.set_value(std::move(answer)); });
    }

private:
    Answer m_unanswered;
    std::once_flag m_once;
    std::promise<Answer> m_promise;
};

template<typename Answer, typename Show>
Result<Answer> wait_for(const AppHandle& app, std::stop_token stop, Answer unanswered, Show show)
{
    if (app.core().platform().is_main_thread())
        return Error(std::string(dialog_on_main_thread_error));
    auto waiter = std::make_shared<Waiter<Answer>>(unanswered);
    auto answer = waiter->future();
    // The program asked the task to stop: it ends, so the dialog is as good
    // as dismissed.
    std::stop_callback on_stop(
        stop, [weak = std::weak_ptr<Waiter<Answer>>(waiter), unanswered = std::move(unanswered)] {
            if (auto alive = weak.lock())
                alive->set(unanswered);
        });
    show([waiter](Answer given) { waiter->set(std::move(given)); });
    waiter.reset();
    return answer.get();
}

}

void show_message(const AppHandle& app, MessageDialog dialog, std::function<void(MessageAnswer)> done)
{
    on_main_thread(app, [dialog = std::move(dialog), done = std::move(done)](Platform& platform) {
        platform.show_message_dialog(dialog, done);
    });
}

void show_open_dialog(const AppHandle& app, OpenDialog dialog, std::function<void(std::vector<std::string>)> done)
{
    on_main_thread(app, [dialog = std::move(dialog), done = std::move(done)](Platform& platform) {
        platform.show_open_dialog(dialog, done);
    });
}

void show_save_dialog(const AppHandle& app, SaveDialog dialog, std::function<void(std::optional<std::string>)> done)
{
    on_main_thread(app, [dialog = std::move(dialog), done = std::move(done)](Platform& platform) {
        platform.show_save_dialog(dialog, done);
    });
}

Result<MessageAnswer> show_message(const AppHandle& app, MessageDialog dialog, std::stop_token stop)
{
    return wait_for<MessageAnswer>(app, std::move(stop), MessageAnswer::Cancel,
        [&](std::function<void(MessageAnswer)> done) { show_message(app, std::move(dialog), std::move(done)); });
}

Result<std::vector<std::string>> show_open_dialog(const AppHandle& app, OpenDialog dialog, std::stop_token stop)
{
    return wait_for<std::vector<std::string>>(
        app, std::move(stop), {}, [&](std::function<void(std::vector<std::string>)> done) {
            show_open_dialog(app, std::move(dialog), std::move(done));
        });
}

Result<std::optional<std::string>> show_save_dialog(const AppHandle& app, SaveDialog dialog, std::stop_token stop)
{
    return wait_for<std::optional<std::string>>(
        app, std::move(stop), std::nullopt, [&](std::function<void(std::optional<std::string>)> done) {
            show_save_dialog(app, std::move(dialog), std::move(done));
        });
}

}
