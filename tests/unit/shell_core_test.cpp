// What the core does once for every window shell: starting the platform with
// the application delegate and App Nap, and refusing calls to a window the
// window system destroyed.

#include "app_fixture.h"
#include "macos/appkit.h"
#include "macos/application_delegate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace tessaly {
namespace {

using namespace tessaly::macos;

class CoreStart : public testing::AppTest {
protected:
    void SetUp() override
    {
        start_app(testing::plain_builder, testing::windows_context({ "main", "other" }));
        ASSERT_TRUE(running->ready());
    }

    bool throttled()
    {
        return running->on_main([&] { return platform->hidden_page_throttling(); });
    }

    static id begin_activity(NSActivityOptions options)
    {
        const char* text = "test";
        auto* reason = NSString::alloc_initWithBytes(text, std::strlen(text), NSString::NSUTF8StringEncoding);
        id activity = NSProcessInfo::processInfo()->beginActivityWithOptions_reason(options, reason);
        objc_release(reason);
        return activity;
    }

    static void end_activity(id activity)
    {
        NSProcessInfo::processInfo()->endActivity(activity);
        objc_release(activity);
    }
};

TEST_F(CoreStart, InstallsTheShellsDelegateAndNamesTheLoopsThreadTheMainThread)
{
    id delegate = NSApplication::sharedApplication()->delegate();
    ASSERT_NE(delegate, nil);
    EXPECT_STREQ(class_getName(object_getClass(delegate)), application_delegate_class);
    EXPECT_TRUE(running->on_main([] { return pthread_main_np() == 1; }));
    EXPECT_EQ(pthread_main_np(), 0);
}

TEST_F(CoreStart, PagesStayAwakeExactlyWhileAnActivityHoldsOffAppNap)
{
    EXPECT_TRUE(throttled());

    // Only a user-initiated activity holds off App Nap.
    id display = begin_activity(NSActivityIdleDisplaySleepDisabled);
    EXPECT_TRUE(throttled());

    // An activity begun on another thread reaches the platform on the main thread.
    id user = nil;
    std::thread([&] { user = begin_activity(NSActivityUserInitiatedAllowingIdleSystemSleep); }).join();
    EXPECT_FALSE(throttled());

    running->on_main([&] { end_activity(user); });
    EXPECT_TRUE(throttled());
    end_activity(display);
    EXPECT_TRUE(throttled());

    // Once the application has ended, with its platform, activities reach
    // nothing (the sanitizer build would see a call into the freed platform).
    running.reset();
    end_activity(begin_activity(NSActivityUserInitiatedAllowingIdleSystemSleep));
}

TEST_F(CoreStart, ADestroyedWindowRefusesEveryCallWithoutReachingTheBackend)
{
    auto other = platform->window("other");
    auto window = running->handle().get_window("other");
    ASSERT_TRUE(window);
    running->on_main([&] { other->simulate_destroy(); });
    auto refused = [](const auto& result) { return result.ok() ? std::string("accepted") : result.error().message(); };
    const std::string destroyed = "window `other` was destroyed";
    running->on_main([&] {
        for (auto result : { window->show(), window->hide(), window->set_focus(), window->close(), window->minimize(),
                 window->unminimize(), window->evaluate_script("1"), window->reload(),
                 window->load_url("https://example.com/"), window->set_maximized(true), window->set_fullscreen(true),
                 window->set_title("t"), window->toggle_maximize(), window->start_dragging(),
                 window->run_editing_command(shell::EditingCommand::Copy) }) {
            EXPECT_EQ(refused(result), destroyed);
        }
        EXPECT_EQ(refused(window->is_visible()), destroyed);
        EXPECT_EQ(refused(window->title()), destroyed);
        EXPECT_EQ(refused(window->inner_size()), destroyed);
    });
    // Queries from another thread get the same answer.
    EXPECT_EQ(refused(std::async(std::launch::async, [&] { return window->url(); }).get()), destroyed);
    // Nothing reached the backend's window.
    running->on_main([&] {
        EXPECT_TRUE(other->scripts().empty());
        EXPECT_TRUE(other->loads().empty());
        EXPECT_TRUE(other->editing_commands().empty());
        EXPECT_EQ(other->minimize_requests(), 0);
        EXPECT_EQ(other->fullscreen_requests(), 0);
        EXPECT_EQ(other->drags_started(), 0);
    });
}

}
}
