#pragma once

// The three update flows the user and the page see: the quiet check on a
// timer, which only tells the page; the interactive check, which reports
// every outcome in a dialog; and the installation chosen there, which ends in
// a restart. The update machinery itself is reached through UpdateSource.

#include "shell/app_handle.h"
#include "shell/result.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tessaly::update {

// A newer release that a check found.
class AvailableUpdate {
public:
    virtual ~AvailableUpdate() = default;
    // Semantic-version text, without any leading "v".
    virtual std::string version() const = 0;
    virtual std::optional<std::string> notes() const = 0;
    // Downloads, verifies and installs the release; blocks the calling task
    // until done or `stop` is requested.
    virtual shell::Result<void> download_and_install(std::stop_token stop) = 0;
};

// When a check must have ended, if ever.
using CheckDeadline = std::optional<std::chrono::steady_clock::time_point>;

class UpdateClient {
public:
    virtual ~UpdateClient() = default;
    // Nothing when no newer release exists. Blocks the calling task, at most
    // until the deadline or until `stop` is requested: then the check fails.
    virtual shell::Result<std::unique_ptr<AvailableUpdate>> check(CheckDeadline, std::stop_token stop) = 0;
    // Whether the system's package manager owns this installation, which then
    // must not be replaced by the updater. Blocks the calling task.
    virtual shell::Result<bool> installed_by_package() { return false; }
};

// Hands out an updater for each flow. The program's own is the updater
// service; an application that manages an UpdateSource of its own as state
// (tests do) has the flows use that one instead.
class UpdateSource {
public:
    virtual ~UpdateSource() = default;
    virtual shell::Result<std::unique_ptr<UpdateClient>> obtain(const shell::AppHandle&) = 0;
};

// The timer's only view of time, so that a schedule of hours can be tested
// without waiting for it. Managed as state in the same way as UpdateSource.
class TaskClock {
public:
    virtual ~TaskClock() = default;
    // Sleeps for the duration, or less when `stop` is requested: then false.
    virtual bool sleep_for(std::chrono::seconds, std::stop_token stop) = 0;
};

// How a finished installation starts the new version: AppHandle::restart,
// unless the application manages a Restart of its own as state (tests do, so
// as not to start the test program again).
class Restart {
public:
    virtual ~Restart() = default;
    virtual void restart(const shell::AppHandle&) = 0;
};

inline constexpr std::chrono::seconds first_quiet_check_delay { 3 };
inline constexpr std::chrono::seconds quiet_check_period { 7200 };
// However slowly a server answers, a quiet check ends after this long, so
// that the timer's next check is never held up for ever.
inline constexpr std::chrono::seconds quiet_check_deadline { 600 };

// Starts the interactive update check as a task of its own and returns at
// once; its outcome is shown to the user in dialogs. Safe from any thread.
void check_for_updates(shell::AppHandle app);

// Runs one quiet check to its end: on an offer it only tells the page of the
// window labelled `page_window` (the main window). Never fails and never
// shows anything. Blocks the calling task for at most `deadline`, or until
// `stop` is requested.
void check_for_updates_silent(const shell::AppHandle& app, std::string_view page_window,
    std::chrono::seconds deadline = quiet_check_deadline, std::stop_token stop = {});

// Starts the timer task that checks quietly shortly after start and then
// periodically until the program ends, telling the page of `page_window`;
// its sleeps end when the task is asked to stop. Called once, by the set-up
// step; development builds may shorten each check's deadline.
void start_update_timer(
    shell::AppHandle app, std::string page_window, std::chrono::seconds deadline = quiet_check_deadline);

// The script that tells a page a newer version exists.
std::string update_available_script(const std::string& version);

// The question asked before installing.
std::string update_available_message(const std::string& version, const std::optional<std::string>& notes);

// The news of a newer version for an installation that only its package
// manager may change.
std::string package_update_available_message(const std::string& version, const std::optional<std::string>& notes);

}
