/*
 * Runs update checks as tasks and turns their outcomes into a page event, dialogs or an
 * installation with a restart. Both kinds of check obtain a client and ask it for a newer release.
 * The quiet one drops failures and hands the version to a page by script; the interactive one goes
 * on to the package-manager question and the user's consent before it installs. A task's stop
 * token is passed down into its sleeps, checks, dialogs and download. Client source, clock and
 * restart can each be replaced through the application's state.
 */
#include "update/flows.h"

#include "shell/dialog.h"
#include "shell/dom_event_script.h"
#include "shell/window.h"
#include "update/updater_adapter.h"

#include <exception>

namespace tessaly::update {

namespace {

class SystemClock final : public TaskClock {
public:
    bool sleep_for(std::chrono::seconds duration, std::stop_token stop) override
    {
        return shell::sleep_unless_stopped(duration, std::move(stop));
    }
};

shell::Result<std::unique_ptr<UpdateClient>> obtain_client(const shell::AppHandle& app)
{
    if (auto source = app.state<UpdateSource>())
        return source->obtain(app);
    return program_update_source().obtain(app);
}

void show(const shell::AppHandle& app, shell::MessageDialog dialog, std::stop_token stop)
{
    // Answered or dismissed, a dialog with one button ends the flow alike.
    (void)shell::show_message(app, std::move(dialog), std::move(stop));
}

void show_error(const shell::AppHandle& app, const std::string& message, std::stop_token stop)
{
    shell::MessageDialog dialog;
    dialog.title = "Update Error";
    dialog.message = message;
    dialog.kind = shell::MessageKind::Error;
    show(app, std::move(dialog), std::move(stop));
}

void show_no_update(const shell::AppHandle& app, std::stop_token stop)
{
    shell::MessageDialog dialog;
    dialog.title = "No Updates";
    dialog.message = "You're on the latest version.";
    show(app, std::move(dialog), std::move(stop));
}

bool user_wants_to_install(const shell::AppHandle& app, const AvailableUpdate& update, std::stop_token stop)
{
    shell::MessageDialog dialog;
    dialog.title = "Update Available";
    dialog.message = update_available_message(update.version(), update.notes());
    dialog.buttons = shell::MessageButtons::OkCancel;
    dialog.ok_label = "Install & Restart";
    dialog.cancel_label = "Later";
    auto answer = shell::show_message(app, std::move(dialog), std::move(stop));
    // A dialog that failed counts as a refusal, so nothing is installed without an accepted
    // answer.
    return answer && shell::accepted(answer.value());
}

void show_package_update(const shell::AppHandle& app, const AvailableUpdate& update, std::stop_token stop)
{
    shell::MessageDialog dialog;
    dialog.title = "Update Available";
    dialog.message = package_update_available_message(update.version(), update.notes());
    show(app, std::move(dialog), std::move(stop));
}

void run_quiet_check(
    const shell::AppHandle& app, std::string_view page_window, std::chrono::seconds deadline, std::stop_token stop)
{
    auto updater = obtain_client(app);
    if (!updater)
        return;
    // The duration becomes a point on the steady clock, which changes of the system time do not
    // move.
    auto checked = updater.value()->check(std::chrono::steady_clock::now() + deadline, std::move(stop));
    // A failed check and one that found no newer release end alike here: the page hears nothing.
    if (!checked || !checked.value())
        return;
    // Looked up only after the check, which may take minutes; the window can be gone by then.
    auto window = app.get_window(page_window);
    if (!window)
        return;
    // Fire-and-forget: a page that is gone is told at the next check.
    (void)window->evaluate_script(update_available_script(checked.value()->version()));
}

void run_interactive_check(const shell::AppHandle& app, std::stop_token stop)
{
    auto updater = obtain_client(app);
    if (!updater) {
        show_error(app, "Failed to check for updates: " + updater.error().message(), stop);
        return;
    }
    // The user watches this check and can dismiss it; it has no deadline.
    auto checked = updater.value()->check(std::nullopt, stop);
    if (!checked) {
        show_error(app, "Failed to check for updates: " + checked.error().message(), stop);
        return;
    }
    // A reference: the offer stays owned by `checked`, which must live until the installation
    // below has returned.
    auto& update = checked.value();
    if (!update) {
        show_no_update(app, stop);
        return;
    }
    // Asked only once there is something to install: the quiet check never
    // installs, so it has no need to know.
    auto packaged = updater.value()->installed_by_package();
    if (!packaged) {
        show_error(app, "Failed to check for updates: " + packaged.error().message(), stop);
        return;
    }
    if (packaged.value()) {
        show_package_update(app, *update, stop);
        return;
    }
    if (!user_wants_to_install(app, *update, stop))
        return;
    if (auto installed = update->download_and_install(stop); !installed) {
        show_error(app, "Failed to install update: " + installed.error().message(), stop);
        return;
    }
    // The other outcomes have returned by now, so a restart follows only a successful
    // installation.
    if (auto restart = app.state<Restart>())
        restart->restart(app);
    else
        app.restart();
}

}

std::string update_available_script(const std::string& version)
{
    return shell::custom_event_script("update-available", { "version", version });
}

std::string update_available_message(const std::string& version, const std::optional<std::string>& notes)
{
    // Missing notes count as empty text, which leaves the blank lines around them in place.
    return "Version " + version + " is available.\n\n" + notes.value_or("")
        + "\n\nWould you like to install it and restart?";
}

std::string package_update_available_message(const std::string& version, const std::optional<std::string>& notes)
{
    return "Version " + version + " is available.\n\n" + notes.value_or("")
        + "\n\nUpdates for this installation come through your system's package manager.";
}

void check_for_updates(shell::AppHandle app)
{
    // The handle is captured by value because the task can outlive this call.
    app.run("update-check", [app](std::stop_token stop) -> shell::Result<void> {
        run_interactive_check(app, std::move(stop));
        return {};
    });
}

void check_for_updates_silent(
    const shell::AppHandle& app, std::string_view page_window, std::chrono::seconds deadline, std::stop_token stop)
{
    // The timer must outlive whatever goes wrong in one check.
    try {
        run_quiet_check(app, page_window, deadline, std::move(stop));
    } catch (const std::exception&) {
    }
}

void start_update_timer(shell::AppHandle app, std::string page_window, std::chrono::seconds deadline)
{
    app.run("update-timer", [app, page_window, deadline](std::stop_token stop) -> shell::Result<void> {
        // Fetched once and held for the life of the task, so one clock times both the first delay
        // and the later pauses.
        std::shared_ptr<TaskClock> clock = app.state<TaskClock>();
        if (!clock)
            clock = std::make_shared<SystemClock>();
        // False means a stop was requested, so a program that ends within the first three seconds
        // starts no quiet check.
        if (!clock->sleep_for(first_quiet_check_delay, stop))
            return {};
        // The pause is counted from the end of a check: with the 7200-second period, a check that
        // takes 60 seconds puts the next start 7260 seconds after its own. Checks of one timer
        // therefore never overlap.
        do {
            check_for_updates_silent(app, page_window, deadline, stop);
        } while (clock->sleep_for(quiet_check_period, stop));
        return {};
    });
}

}
