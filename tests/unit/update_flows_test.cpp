#include "app/setup.h"
#include "app_fixture.h"
#include "shell/dialog.h"
#include "shell/task_runner.h"
#include "update/flows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using shell::MessageAnswer;
using shell::MessageButtons;
using shell::MessageDialog;
using shell::MessageKind;

constexpr auto timeout = std::chrono::seconds(10);

// What the flows did, in order, as the fake updater and clock saw it.
class Log {
public:
    void add(std::string entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
        m_changed.notify_all();
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_time_left.clear();
    }
    std::vector<std::string> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    bool wait_for(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_entries.size() >= count; });
    }
    // What the interactive flows did, without the timer's waits, which run
    // alongside them.
    std::vector<std::string> flow_entries() const
    {
        auto all = entries();
        std::erase_if(all, [](const std::string& entry) { return entry.starts_with("sleep"); });
        return all;
    }
    bool wait_for_entry(const std::string& wanted)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(
            lock, timeout, [&] { return std::find(m_entries.begin(), m_entries.end(), wanted) != m_entries.end(); });
    }
    bool wait_for_flow(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            return std::count_if(m_entries.begin(), m_entries.end(), [](const std::string& entry) {
                return !entry.starts_with("sleep");
            }) >= static_cast<std::ptrdiff_t>(count);
        });
    }
    // The time each check had left when it started; nothing for a check
    // without a deadline.
    void deadline(update::CheckDeadline deadline)
    {
        std::lock_guard lock(m_mutex);
        m_time_left.push_back(deadline ? std::optional(*deadline - std::chrono::steady_clock::now()) : std::nullopt);
    }
    std::vector<std::optional<std::chrono::steady_clock::duration>> time_left() const
    {
        std::lock_guard lock(m_mutex);
        return m_time_left;
    }

private:
    std::vector<std::optional<std::chrono::steady_clock::duration>> m_time_left;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// A clock whose sleeps return only when the test lets them, or when the
// program asks the timer to stop.
class FakeClock final : public update::TaskClock {
public:
    explicit FakeClock(Log& log)
        : m_log(log)
    {
    }
    bool sleep_for(std::chrono::seconds duration, std::stop_token stop) override
    {
        std::unique_lock lock(m_mutex);
        auto mine = m_slept++;
        m_log.add("sleep " + std::to_string(duration.count()));
        return m_changed.wait(lock, stop, [&] { return m_released > mine; });
    }
    // Lets the oldest waiting sleep end.
    void elapse()
    {
        std::lock_guard lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }

private:
    Log& m_log;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::size_t m_slept = 0;
    std::size_t m_released = 0;
};

// Holds checks until the test opens it, so that the test can see them overlap.
class Gate {
public:
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Waits until open; counts the waiters meanwhile.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
        --m_waiting;
    }
    bool wait_for_waiting(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_waiting >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_waiting = 0;
};

struct Outcomes {
    std::optional<std::string> obtain_error;
    std::optional<std::string> check_error;
    // No offer when unset.
    std::optional<std::string> version;
    std::optional<std::string> notes;
    std::optional<std::string> install_error;
    // What the package database says of the installation: owned, not owned
    // (unset), or an error text.
    bool package_owned = false;
    std::optional<std::string> package_query_error;
    // "check" or "install": that step waits until its task is asked to stop.
    std::optional<std::string> held_in;
};

// Holds the step until the calling task is asked to stop (at most `timeout`)
// and fails it then, as a transfer that was cancelled does.
shell::Result<void> hold(Log& log, const std::string& step, std::stop_token stop)
{
    log.add(step + " waits");
    bool stopped = !shell::sleep_unless_stopped(timeout, std::move(stop));
    log.add(step + (stopped ? " stopped" : " was never stopped"));
    return shell::Error("the " + step + " was stopped");
}

Outcomes offer(
    std::string version, std::optional<std::string> notes = {}, std::optional<std::string> install_error = {})
{
    Outcomes outcomes;
    outcomes.version = std::move(version);
    outcomes.notes = std::move(notes);
    outcomes.install_error = std::move(install_error);
    return outcomes;
}

Outcomes obtain_fails(std::string text)
{
    Outcomes outcomes;
    outcomes.obtain_error = std::move(text);
    return outcomes;
}

Outcomes check_fails(std::string text)
{
    Outcomes outcomes;
    outcomes.check_error = std::move(text);
    return outcomes;
}

class FakeUpdate final : public update::AvailableUpdate {
public:
    FakeUpdate(Outcomes outcomes, Log& log)
        : m_outcomes(std::move(outcomes))
        , m_log(log)
    {
    }
    std::string version() const override { return *m_outcomes.version; }
    std::optional<std::string> notes() const override { return m_outcomes.notes; }
    shell::Result<void> download_and_install(std::stop_token stop) override
    {
        m_log.add("install " + *m_outcomes.version);
        if (m_outcomes.held_in == "install")
            return hold(m_log, "install", std::move(stop));
        if (m_outcomes.install_error)
            return shell::Error(*m_outcomes.install_error);
        return {};
    }

private:
    Outcomes m_outcomes;
    Log& m_log;
};

class FakeClient final : public update::UpdateClient {
public:
    FakeClient(Outcomes outcomes, Log& log, Gate& gate)
        : m_outcomes(std::move(outcomes))
        , m_log(log)
        , m_gate(gate)
    {
    }
    shell::Result<std::unique_ptr<update::AvailableUpdate>> check(
        update::CheckDeadline deadline, std::stop_token stop) override
    {
        m_gate.pass();
        m_log.add("check");
        m_log.deadline(deadline);
        if (m_outcomes.held_in == "check") {
            if (auto held = hold(m_log, "check", std::move(stop)); !held)
                return held.error();
        }
        if (m_outcomes.check_error)
            return shell::Error(*m_outcomes.check_error);
        if (!m_outcomes.version)
            return std::unique_ptr<update::AvailableUpdate>();
        return std::unique_ptr<update::AvailableUpdate>(std::make_unique<FakeUpdate>(m_outcomes, m_log));
    }
    shell::Result<bool> installed_by_package() override
    {
        m_log.add("ask package database");
        if (m_outcomes.package_query_error)
            return shell::Error(*m_outcomes.package_query_error);
        return m_outcomes.package_owned;
    }

private:
    Outcomes m_outcomes;
    Log& m_log;
    Gate& m_gate;
};

class FakeSource final : public update::UpdateSource {
public:
    explicit FakeSource(Log& log)
        : m_log(log)
    {
    }
    void set(Outcomes outcomes)
    {
        std::lock_guard lock(m_mutex);
        m_outcomes = std::move(outcomes);
    }
    shell::Result<std::unique_ptr<update::UpdateClient>> obtain(const shell::AppHandle&) override
    {
        std::lock_guard lock(m_mutex);
        if (m_outcomes.obtain_error)
            return shell::Error(*m_outcomes.obtain_error);
        return std::unique_ptr<update::UpdateClient>(std::make_unique<FakeClient>(m_outcomes, m_log, gate));
    }
    Gate gate;

private:
    std::mutex m_mutex;
    Outcomes m_outcomes;
    Log& m_log;
};

class FakeRestart final : public update::Restart {
public:
    explicit FakeRestart(Log& log)
        : m_log(log)
    {
    }
    void restart(const shell::AppHandle&) override { m_log.add("restart"); }

private:
    Log& m_log;
};

class UpdateFlowsTest : public testing::AppTest {
protected:
    void SetUp() override { start(); }

    // Starts the program anew; one started before ends first.
    void start()
    {
        clock = std::make_shared<FakeClock>(log);
        source = std::make_shared<FakeSource>(log);
        start_app(
            [this](std::unique_ptr<shell::Platform> owned) {
                shell::Builder builder(std::move(owned));
                builder.manage<update::UpdateSource>(source);
                builder.manage<update::TaskClock>(clock);
                builder.manage<update::Restart>(std::make_shared<FakeRestart>(log));
                builder.setup(app::setup);
                return builder;
            },
            testing::one_window_context());
        ASSERT_TRUE(main_window_ready());
    }

    void TearDown() override
    {
        source->gate.open();
        AppTest::TearDown();
    }

    // The scripts the main window ran; those still on their way from a task
    // to the main thread are waited for.
    std::vector<std::string> main_scripts() const
    {
        running->on_main([] {});
        return platform->window("main")->scripts();
    }

    // Waits until every flow ended, and what they posted to the main thread
    // ran; the timer waits on for its next check.
    bool flows_ended() const
    {
        bool ended = app->tasks().wait_until_idle(timeout, { "update-timer" });
        running->on_main([] {});
        return ended;
    }

    MessageDialog message(std::size_t index) const
    {
        auto dialogs = platform->dialogs();
        if (index >= dialogs.size())
            throw std::runtime_error("no such dialog");
        return std::get<MessageDialog>(dialogs[index]);
    }

    // Starts an interactive check from the main thread, as the menu and the
    // page command do, and waits for its first dialog.
    MessageDialog check_interactively(std::size_t dialogs_before = 0)
    {
        running->on_main([&] { update::check_for_updates(*app); });
        EXPECT_TRUE(platform->wait_for_dialogs(dialogs_before + 1, timeout));
        return message(dialogs_before);
    }

    Log log;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeSource> source;
};

const std::string release_script
    = R"(window.dispatchEvent(new CustomEvent('update-available', { detail: { version: "1.0.14" } })))";

TEST_F(UpdateFlowsTest, TheTimerWaitsThreeSecondsThenChecksEveryTwoHoursAfterEachCheckEnds)
{
    source->set(offer("1.0.14"));
    ASSERT_TRUE(log.wait_for(1));
    // Nothing is checked before the first wait is over.
    EXPECT_EQ(log.entries(), std::vector<std::string> { "sleep 3" });

    clock->elapse();
    ASSERT_TRUE(log.wait_for(3));
    EXPECT_EQ(log.entries(), (std::vector<std::string> { "sleep 3", "check", "sleep 7200" }));

    // A slow check: the next wait starts only once it has ended.
    source->gate.close();
    clock->elapse();
    ASSERT_TRUE(source->gate.wait_for_waiting(1));
    EXPECT_EQ(log.entries().size(), 3u);
    source->gate.open();
    ASSERT_TRUE(log.wait_for(5));
    EXPECT_EQ(log.entries(), (std::vector<std::string> { "sleep 3", "check", "sleep 7200", "check", "sleep 7200" }));
}

TEST_F(UpdateFlowsTest, TheQuietCheckOnlyTellsTheMainWindowsPage)
{
    source->set(offer("1.0.14", "Fixes"));
    clock->elapse();
    ASSERT_TRUE(log.wait_for(3));
    auto scripts = main_scripts();
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), release_script), 1) << ::testing::PrintToString(scripts);
    // No dialog, no download.
    EXPECT_TRUE(platform->dialogs().empty());
    EXPECT_EQ(log.entries(), (std::vector<std::string> { "sleep 3", "check", "sleep 7200" }));
}

TEST_F(UpdateFlowsTest, OnlyTheQuietCheckHasADeadline)
{
    source->set(offer("1.0.14"));
    // The timer's own check, as set-up started it: ten minutes.
    clock->elapse();
    ASSERT_TRUE(log.wait_for(3));
    // One called directly with a shorter deadline, as a development build does.
    update::check_for_updates_silent(*app, "main", std::chrono::seconds(5));
    // The interactive check runs as long as the user waits for it.
    check_interactively();

    auto left = log.time_left();
    ASSERT_EQ(left.size(), 3u);
    ASSERT_TRUE(left[0] && left[1]);
    EXPECT_LE(*left[0], std::chrono::seconds(600));
    EXPECT_GT(*left[0], std::chrono::seconds(590));
    EXPECT_LE(*left[1], std::chrono::seconds(5));
    EXPECT_GT(*left[1], std::chrono::seconds(4));
    EXPECT_FALSE(left[2]);
}

TEST_F(UpdateFlowsTest, TheQuietCheckWritesTheVersionAsAJsonString)
{
    source->set(offer("1.0.14-rc.1+\"x\"\\</script>"));
    update::check_for_updates_silent(*app, "main");
    auto scripts = main_scripts();
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back(),
        R"(window.dispatchEvent(new CustomEvent('update-available', { detail: { version: "1.0.14-rc.1+\"x\"\\</script>" } })))");
}

TEST_F(UpdateFlowsTest, TheQuietCheckStaysSilentWhenThereIsNothingToTell)
{
    const Outcomes cases[] = {
        obtain_fails("Updater does not have any endpoints set."),
        check_fails("error sending request for url (https://x/)"),
        {},
    };
    auto before = main_scripts().size();
    for (const auto& outcome : cases) {
        source->set(outcome);
        update::check_for_updates_silent(*app, "main");
    }
    EXPECT_EQ(main_scripts().size(), before);
    EXPECT_TRUE(platform->dialogs().empty());
}

TEST_F(UpdateFlowsTest, TheQuietCheckWithoutAMainWindowEndsQuietly)
{
    source->set(offer("1.0.14"));
    running->on_main([&] { platform->window("main")->simulate_destroy(); });
    ASSERT_EQ(app->get_window("main"), nullptr);
    update::check_for_updates_silent(*app, "main");
    EXPECT_EQ(log.flow_entries(), std::vector<std::string> { "check" });
    EXPECT_TRUE(platform->window("main")->scripts().empty());
    EXPECT_TRUE(platform->dialogs().empty());
}

struct FailureCase {
    Outcomes outcomes;
    std::string title;
    std::string text;
    MessageKind kind;
};

TEST_F(UpdateFlowsTest, EveryOutcomeBeforeAnOfferEndsInItsDialog)
{
    const FailureCase cases[] = {
        { obtain_fails("Updater does not have any endpoints set."), "Update Error",
            "Failed to check for updates: Updater does not have any endpoints set.", MessageKind::Error },
        { check_fails("Could not fetch a valid release JSON from the remote"), "Update Error",
            "Failed to check for updates: Could not fetch a valid release JSON from the remote", MessageKind::Error },
        { {}, "No Updates", "You're on the latest version.", MessageKind::Info },
    };
    std::size_t shown = 0;
    for (const auto& each : cases) {
        source->set(each.outcomes);
        auto dialog = check_interactively(shown++);
        EXPECT_EQ(dialog.title, each.title);
        EXPECT_EQ(dialog.message, each.text);
        EXPECT_EQ(dialog.kind, each.kind);
        EXPECT_EQ(dialog.buttons, MessageButtons::Ok);
        EXPECT_FALSE(dialog.ok_label || dialog.cancel_label);
        ASSERT_TRUE(platform->answer_message(shown - 1, MessageAnswer::Ok));
    }
}

TEST_F(UpdateFlowsTest, AnOfferAsksWithTheNotesBetweenBlankLines)
{
    source->set(offer("1.0.14", "New queue view.\nFaster start."));
    auto dialog = check_interactively();
    EXPECT_EQ(dialog.title, "Update Available");
    EXPECT_EQ(dialog.message,
        "Version 1.0.14 is available.\n\nNew queue view.\nFaster start.\n\nWould you like to install it and restart?");
    EXPECT_EQ(dialog.kind, MessageKind::Info);
    EXPECT_EQ(dialog.buttons, MessageButtons::OkCancel);
    EXPECT_EQ(dialog.ok_label, "Install & Restart");
    EXPECT_EQ(dialog.cancel_label, "Later");
}

TEST(UpdateAvailableMessage, WithoutNotesFourLineBreaksSeparateTheSentences)
{
    EXPECT_EQ(update::update_available_message("2.0.0", std::nullopt),
        "Version 2.0.0 is available.\n\n\n\nWould you like to install it and restart?");
}

TEST_F(UpdateFlowsTest, LaterChangesNothingAndTheSameUpdateIsOfferedAgain)
{
    source->set(offer("1.0.14"));
    for (std::size_t round = 0; round < 2; ++round) {
        EXPECT_EQ(check_interactively(round).title, "Update Available");
        ASSERT_TRUE(platform->answer_message(round, MessageAnswer::Cancel));
    }
    // Let a late dialog, install or restart show up if the flow went on.
    running->on_main([] {});
    ASSERT_TRUE(flows_ended());
    EXPECT_EQ(platform->dialogs().size(), 2u);
    EXPECT_EQ(log.flow_entries(),
        (std::vector<std::string> { "check", "ask package database", "check", "ask package database" }));
}

TEST_F(UpdateFlowsTest, InstallAndRestartInstallsThenRestarts)
{
    source->set(offer("1.0.14"));
    check_interactively();
    ASSERT_TRUE(platform->answer_message(0, MessageAnswer::Ok));
    ASSERT_TRUE(log.wait_for_flow(4));
    EXPECT_EQ(log.flow_entries(),
        (std::vector<std::string> { "check", "ask package database", "install 1.0.14", "restart" }));
    EXPECT_EQ(platform->dialogs().size(), 1u);
}

TEST_F(UpdateFlowsTest, AFailedInstallIsReportedAndNothingRestarts)
{
    source->set(offer("1.0.14", std::nullopt, "The signature was created with a different key than the one provided"));
    check_interactively();
    ASSERT_TRUE(platform->answer_message(0, MessageAnswer::Ok));
    ASSERT_TRUE(platform->wait_for_dialogs(2, timeout));
    auto dialog = message(1);
    EXPECT_EQ(dialog.title, "Update Error");
    EXPECT_EQ(dialog.message,
        "Failed to install update: The signature was created with a different key than the one provided");
    EXPECT_EQ(dialog.kind, MessageKind::Error);
    EXPECT_EQ(dialog.buttons, MessageButtons::Ok);
    ASSERT_TRUE(platform->answer_message(1, MessageAnswer::Ok));
    ASSERT_TRUE(flows_ended());
    EXPECT_EQ(log.flow_entries(), (std::vector<std::string> { "check", "ask package database", "install 1.0.14" }));
}

TEST_F(UpdateFlowsTest, TwoQuickChecksRunSideBySideEachWithItsOwnDialogs)
{
    source->set(offer("1.0.14"));
    source->gate.close();
    // Both calls return at once although neither check can finish yet.
    running->on_main([&] {
        update::check_for_updates(*app);
        update::check_for_updates(*app);
    });
    ASSERT_TRUE(source->gate.wait_for_waiting(2));
    source->gate.open();
    ASSERT_TRUE(platform->wait_for_dialogs(2, timeout));
    EXPECT_EQ(message(0).title, "Update Available");
    EXPECT_EQ(message(1).title, "Update Available");
    // Each one's answer goes to its own flow: one installs, one does not.
    ASSERT_TRUE(platform->answer_message(1, MessageAnswer::Cancel));
    ASSERT_TRUE(platform->answer_message(0, MessageAnswer::Ok));
    ASSERT_TRUE(log.wait_for_flow(6));
    ASSERT_TRUE(flows_ended());
    // The two flows interleave; only the install and restart come last.
    auto entries = log.flow_entries();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(entries.begin() + 4, entries.end()),
        (std::vector<std::string> { "install 1.0.14", "restart" }));
    std::sort(entries.begin(), entries.begin() + 4);
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 4),
        (std::vector<std::string> { "ask package database", "ask package database", "check", "check" }));
}

TEST_F(UpdateFlowsTest, TheMainLoopKeepsServingWhileAQuestionIsOpen)
{
    source->set(offer("1.0.14"));
    check_interactively();
    // The main loop keeps serving while the question is open.
    EXPECT_EQ(running->on_main([] { return 7; }), 7);
    EXPECT_EQ(log.flow_entries(), (std::vector<std::string> { "check", "ask package database" }));
    ASSERT_TRUE(platform->answer_message(0, MessageAnswer::Cancel));
}

Outcomes held_in(std::string step, Outcomes outcomes = {})
{
    outcomes.held_in = std::move(step);
    return outcomes;
}

TEST_F(UpdateFlowsTest, AnEndingProgramStopsAFlowWhereverItWaits)
{
    struct Case {
        const char* waits_in;
        Outcomes outcomes;
        // How the flow gets to where it waits.
        std::function<void()> reach;
        // The flow's last entry once it ended.
        std::string last;
    };
    auto interactive_until = [this](std::string entry) {
        return [this, entry] {
            running->on_main([&] { update::check_for_updates(*app); });
            ASSERT_TRUE(log.wait_for_entry(entry));
        };
    };
    auto question = [this] { check_interactively(); };
    auto install = [this] {
        check_interactively();
        ASSERT_TRUE(platform->answer_message(0, MessageAnswer::Ok));
        ASSERT_TRUE(log.wait_for_entry("install waits"));
    };
    auto quiet_check = [this] {
        clock->elapse();
        ASSERT_TRUE(log.wait_for_entry("check waits"));
    };
    const Case cases[] = {
        { "the check", held_in("check", offer("1.0.14")), interactive_until("check waits"), "check stopped" },
        { "the question", offer("1.0.14"), question, "ask package database" },
        { "the download", held_in("install", offer("1.0.14")), install, "install stopped" },
        { "an error dialog", check_fails("no route to host"), question, "check" },
        { "the quiet check", held_in("check", offer("1.0.14")), quiet_check, "check stopped" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.waits_in);
        source->set(each.outcomes);
        each.reach();
        auto waiting_since = log.flow_entries().size();
        auto stopping = std::chrono::steady_clock::now();
        EXPECT_TRUE(running->stop().ok());
        // A flow that did not take the stop would hold the exit for the
        // whole time the program waits for its tasks.
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, shell::task_stop_limit / 2);
        auto flow = log.flow_entries();
        ASSERT_FALSE(flow.empty());
        EXPECT_EQ(flow.back(), each.last);
        EXPECT_LE(flow.size(), waiting_since + 1) << "the flow went on after the stop";
        log.clear();
        start();
    }
}

Outcomes package_owned_offer(std::string version, std::optional<std::string> notes = {})
{
    auto outcomes = offer(std::move(version), std::move(notes));
    outcomes.package_owned = true;
    return outcomes;
}

TEST_F(UpdateFlowsTest, APackageOwnedInstallationIsToldToUpdateThroughItsPackageManager)
{
    source->set(package_owned_offer("1.0.14", "New queue view."));
    auto dialog = check_interactively();
    EXPECT_EQ(dialog.title, "Update Available");
    EXPECT_EQ(dialog.message,
        "Version 1.0.14 is available.\n\nNew queue view.\n\nUpdates for this installation come through your "
        "system's package manager.");
    EXPECT_EQ(dialog.kind, MessageKind::Info);
    // Only OK: there is nothing to agree to.
    EXPECT_EQ(dialog.buttons, MessageButtons::Ok);
    EXPECT_FALSE(dialog.ok_label || dialog.cancel_label);
    ASSERT_TRUE(platform->answer_message(0, MessageAnswer::Ok));
    running->on_main([] {});
    ASSERT_TRUE(flows_ended());
    EXPECT_EQ(platform->dialogs().size(), 1u);
    EXPECT_EQ(log.flow_entries(), (std::vector<std::string> { "check", "ask package database" }));
}

TEST_F(UpdateFlowsTest, APackageOwnedInstallationStillTellsThePageQuietly)
{
    source->set(package_owned_offer("1.0.14"));
    update::check_for_updates_silent(*app, "main");
    auto scripts = main_scripts();
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), release_script), 1) << ::testing::PrintToString(scripts);
    EXPECT_TRUE(platform->dialogs().empty());
    // The quiet check never installs, so it does not ask the package database.
    EXPECT_EQ(log.flow_entries(), std::vector<std::string> { "check" });
}

TEST_F(UpdateFlowsTest, AnUnanswerablePackageQueryIsACheckErrorAndInstallsNothing)
{
    auto outcomes = offer("1.0.14");
    outcomes.package_query_error = "dpkg-query did not answer within 10000 ms";
    source->set(outcomes);
    auto dialog = check_interactively();
    EXPECT_EQ(dialog.title, "Update Error");
    EXPECT_EQ(dialog.message, "Failed to check for updates: dpkg-query did not answer within 10000 ms");
    EXPECT_EQ(dialog.kind, MessageKind::Error);
    EXPECT_EQ(dialog.buttons, MessageButtons::Ok);
    ASSERT_TRUE(platform->answer_message(0, MessageAnswer::Ok));
    ASSERT_TRUE(flows_ended());
    EXPECT_EQ(log.flow_entries(), (std::vector<std::string> { "check", "ask package database" }));
}

TEST(PackageUpdateAvailableMessage, WithoutNotesFourLineBreaksSeparateTheSentences)
{
    EXPECT_EQ(update::package_update_available_message("2.0.0", std::nullopt),
        "Version 2.0.0 is available.\n\n\n\nUpdates for this installation come through your system's package "
        "manager.");
}

}
}
