/*
 * Checks that the computer is kept awake while any window plays sound and for a short delay
 * afterwards. The tests send audio events to a window's observer, move the test platform's clock,
 * and read back two things: the inhibitions held now and the number of requests made so far. The
 * second tells an inhibitor that was kept from one that was released and taken again.
 */
#include "app_fixture.h"
#include "dock/idle_inhibitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly::dock::idle_inhibitor_test {

using namespace std::chrono_literals;

class IdleInhibitorService : public testing::AppTest {
protected:
    // The lack of an inhibitor has to be set on the platform before the app starts, since starting
    // hands the platform over to the builder. Two windows are made so that sound in one can
    // outlast the other.
    void start(bool inhibitor = true)
    {
        if (!inhibitor)
            fresh_platform().simulate_no_suspend_inhibitor();
        start_app(
            [](std::unique_ptr<shell::Platform> owned) {
                shell::Builder builder(std::move(owned));
                builder.service(std::make_unique<IdleInhibitor>());
                return builder;
            },
            testing::windows_context({ "main", "other" }));
        ASSERT_TRUE(main_window_ready());
        other = platform->window("other");
    }

    // The web view of the window starts or stops playing sound.
    void sound(const std::shared_ptr<shell::testing::TestWindow>& window, bool playing)
    {
        running->on_main([&] { window->observer().window_event(*window, shell::AudioPlaying { playing }); });
    }

    std::vector<std::string> held()
    {
        return running->on_main([&] { return platform->suspend_inhibitions(); });
    }

    int requests()
    {
        return running->on_main([&] { return platform->suspend_inhibition_requests(); });
    }

    // Moves the simulated clock, then gives the main thread an empty turn so that work queued by
    // due timers is finished before the test looks.
    void advance(std::chrono::milliseconds by)
    {
        running->on_main([&] { platform->advance_time(by); });
        running->on_main([] {});
    }

    std::shared_ptr<shell::testing::TestWindow> other;
};

TEST_F(IdleInhibitorService, NothingIsHeldWhileSilent)
{
    start();
    sound(main, false);
    advance(10s);
    EXPECT_TRUE(held().empty());
    EXPECT_EQ(requests(), 0);
}

// Both windows share one inhibitor, hence a single request at the end. The delay starts when the
// last window falls silent and ends exactly on time: still held one millisecond before, gone at
// the full delay.
TEST_F(IdleInhibitorService, OneInhibitorIsHeldWhileAnyViewPlaysAndReleasedAShortWhileAfterTheLast)
{
    start();
    sound(main, true);
    EXPECT_EQ(held(), std::vector<std::string> { "Playing music" });
    sound(other, true);
    sound(main, false);
    advance(10s);
    // The other window still plays.
    EXPECT_EQ(held().size(), 1u);
    sound(other, false);
    advance(idle_inhibit_release_delay - 1ms);
    EXPECT_EQ(held().size(), 1u);
    advance(1ms);
    EXPECT_TRUE(held().empty());
    EXPECT_EQ(requests(), 1);
}

// Sound that returns halfway through the delay cancels the release. Twice the delay later the
// inhibitor is still held, and the count of one shows it was never let go in between.
TEST_F(IdleInhibitorService, APauseBetweenTracksKeepsTheInhibitor)
{
    start();
    sound(main, true);
    sound(main, false);
    advance(idle_inhibit_release_delay / 2);
    sound(main, true);
    advance(idle_inhibit_release_delay * 2);
    EXPECT_EQ(held().size(), 1u);
    EXPECT_EQ(requests(), 1);
    // Sound that stops again is let go a full delay after it stopped.
    sound(main, false);
    advance(idle_inhibit_release_delay);
    EXPECT_TRUE(held().empty());
}

// A destroyed window sends no event that its sound stopped, so its going must start the release by
// itself.
TEST_F(IdleInhibitorService, AWindowThatGoesWhilePlayingCountsAsSilent)
{
    start();
    sound(other, true);
    running->on_main([&] { other->simulate_destroy(); });
    advance(idle_inhibit_release_delay);
    EXPECT_TRUE(held().empty());
}

TEST_F(IdleInhibitorService, TheQuitReleasesWhatIsHeld)
{
    start();
    sound(main, true);
    ASSERT_EQ(held().size(), 1u);
    EXPECT_TRUE(running->stop().ok());
    // Read directly rather than through held(), which needs the main thread of a running program.
    // No time is advanced, so the quit does not wait for the delay.
    EXPECT_TRUE(platform->suspend_inhibitions().empty());
}

TEST_F(IdleInhibitorService, WithoutAnInhibitorOneLineSaysSoOnce)
{
    start(false);
    ::testing::internal::CaptureStderr();
    // Each round waits out the full delay, so the next sound makes a new request. All three fail,
    // but only the first prints the line.
    for (int i = 0; i < 3; ++i) {
        sound(main, true);
        running->on_main([] {});
        sound(main, false);
        advance(idle_inhibit_release_delay);
    }
    auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "Tessaly: the computer may suspend while music plays: the desktop granted no idle inhibitor\n");
    EXPECT_EQ(requests(), 3);
}

}
