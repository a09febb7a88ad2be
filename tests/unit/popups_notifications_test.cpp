/*
 * Checks what a page may put on the user's desktop: pop-up windows and notifications. The pop-up
 * tests go from the pure decision about one request, through a running program where each window's
 * clicks pay for its own pop-ups, to the fitting of the size. The notification tests cover which
 * origins may show one, how its texts are cut down and how many pass in a span of time. Only the
 * per-click tests start a program; the others call the web functions directly.
 */
#include "app_fixture.h"
#include "shell/context.h"
#include "web/notification_budget.h"
#include "web/notifications.h"
#include "web/popups.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Both conditions must hold: a user gesture, and an http or https address that names a host. The
// fourth row has a good address but no gesture, the rows after it a gesture but no usable address.
TEST(Popups, OnlyUserActionsOnWebAddressesOpenWindows)
{
    struct Case {
        const char* url;
        bool gesture;
        bool opens;
    };
    const Case cases[] = {
        { "https://accounts.example.com/signin?x=1", true, true },
        { "http://localhost:3000/popup_child.html", true, true },
        { "HTTPS://Example.com/", true, true },
        { "https://accounts.example.com/signin", false, false },
        { "javascript:alert(1)", true, false },
        { "file:///etc/passwd", true, false },
        { "about:blank", true, false },
        { "data:text/html,x", true, false },
        { "about-page://localhost/", true, false },
        { "", true, false },
        { "https://", true, false },
    };
    for (const auto& c : cases) {
        auto settings = web::popup_settings({ c.url, c.gesture, std::nullopt });
        EXPECT_EQ(settings.has_value(), c.opens) << c.url << " gesture " << c.gesture;
        if (settings) {
            EXPECT_EQ(settings->url, c.url);
            EXPECT_TRUE(settings->title_follows_page);
            EXPECT_TRUE(settings->fit_size);
            // The shell labels it; it never takes the main window's label.
            EXPECT_TRUE(settings->label.empty());
        }
    }
}

// Runs the real request handler inside a program, since the count of clicks belongs to live
// windows and cannot be seen through popup_settings alone.
class PopupsPerAction : public testing::AppTest {
protected:
    // A fresh program: the actions a window counts are its own.
    void start()
    {
        // The handler is registered on the builder, so it is in place before the main window can
        // make a request.
        start_app(
            [](std::unique_ptr<shell::Platform> owned) {
                shell::Builder builder(std::move(owned));
                builder.on_popup_request(web::handle_popup_request);
                return builder;
            },
            testing::one_window_context());
        ASSERT_TRUE(main_window_ready());
    }
};

// What the page and the user do, in one window: the main window, or the
// pop-up opened last.
struct PopupStep {
    enum class In { Main, LastPopup } in;
    // OpenWithoutGesture sends a good address with the gesture flag off; OpenBadAddress sends a
    // javascript: address with the flag on. Each can therefore be refused for one reason only,
    // whatever was clicked before.
    enum class Does { Click, Open, OpenWithoutGesture, OpenBadAddress } does;
    // For the requests: whether a window opened.
    bool opens = false;
};

// A click pays for one opened window, and only an opening spends it. Click, Open, Open gives one
// window and one refusal; Click, OpenBadAddress, Open still gives a window at the end.
TEST_F(PopupsPerAction, EachClickOrKeyPressOpensOneWindow)
{
    using In = PopupStep::In;
    using Does = PopupStep::Does;
    struct Case {
        const char* name;
        std::vector<PopupStep> steps;
    };
    // In the last row LastPopup changes its meaning halfway. The main window's click opens a first
    // pop-up, whose own click opens a second; the closing Open then comes from the second, which
    // has had no click and is refused.
    const Case cases[] = {
        { "before any click", { { In::Main, Does::Open, false } } },
        { "one click, one window",
            { { In::Main, Does::Click }, { In::Main, Does::Open, true }, { In::Main, Does::Open, false },
                { In::Main, Does::Open, false } } },
        { "each click, its window",
            { { In::Main, Does::Click }, { In::Main, Does::Open, true }, { In::Main, Does::Click },
                { In::Main, Does::Open, true } } },
        { "what the toolkit takes for no gesture opens nothing and spends nothing",
            { { In::Main, Does::Click }, { In::Main, Does::OpenWithoutGesture, false },
                { In::Main, Does::Open, true } } },
        { "a refused address spends nothing",
            { { In::Main, Does::Click }, { In::Main, Does::OpenBadAddress, false }, { In::Main, Does::Open, true } } },
        { "a pop-up's clicks are its own",
            { { In::Main, Does::Click }, { In::Main, Does::Open, true }, { In::LastPopup, Does::Open, false },
                { In::LastPopup, Does::Click }, { In::LastPopup, Does::Open, true }, { In::Main, Does::Open, false },
                { In::LastPopup, Does::Open, false } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarts for each row, so that a click left unspent by one row cannot pay for a window
        // in the next.
        start();
        std::shared_ptr<shell::testing::TestWindow> last_popup;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            auto window = step.in == In::Main ? main : last_popup;
            ASSERT_TRUE(window);
            // Windows are used on the program's main thread. The references captured here stay
            // valid because on_main returns after the step has run, which also lets the next step
            // read the new last_popup.
            running->on_main([&] {
                switch (step.does) {
                case Does::Click:
                    window->simulate_user_action();
                    return;
                case Does::Open:
                case Does::OpenWithoutGesture:
                case Does::OpenBadAddress: {
                    auto url
                        = step.does == Does::OpenBadAddress ? "javascript:open()" : "https://accounts.example.com/";
                    auto popup = window->simulate_popup_request(url, step.does != Does::OpenWithoutGesture);
                    EXPECT_EQ(popup != nullptr, step.opens);
                    // A refused request leaves last_popup on the earlier window, so later steps
                    // still have one to act in.
                    if (popup)
                        last_popup = popup;
                    return;
                }
                }
            });
        }
    }
}

// Each side is limited by itself, without keeping the proportions: 5000 by 600 on a 1920 by 1080
// screen becomes 1920 by 600. A side of zero or less counts as not given, and the default size is
// cut to a small screen too.
TEST(Popups, RequestedSizeIsClampedToTheScreen)
{
    using Size = shell::LogicalSize;
    struct Case {
        std::optional<Size> requested;
        Size screen;
        Size fitted;
    };
    const Case cases[] = {
        { Size { 500, 600 }, { 1920, 1080 }, { 500, 600 } },
        { std::nullopt, { 1920, 1080 }, web::default_popup_size },
        { Size { 5000, 600 }, { 1920, 1080 }, { 1920, 600 } },
        { Size { 500, 4000 }, { 1024, 768 }, { 500, 768 } },
        // A side not given takes the default.
        { Size { 0, 300 }, { 1920, 1080 }, { 500, 300 } },
        { Size { -5, -5 }, { 1920, 1080 }, web::default_popup_size },
        { std::nullopt, { 400, 300 }, { 400, 300 } },
        // An unknown screen does not shrink the window to nothing.
        { Size { 700, 500 }, { 0, 0 }, { 700, 500 } },
    };
    for (const auto& c : cases) {
        auto fitted = web::fit_popup_size(c.requested, c.screen);
        // On a failure, -1 in the message marks a row without a requested size.
        EXPECT_EQ(fitted, c.fitted) << (c.requested ? c.requested->width : -1);
    }
}

// Origins are compared as text, so they need one spelling: the host goes to lower case and the
// scheme's default port is dropped, while 8443 stays. An address that is not http or https has no
// origin at all.
TEST(Notifications, OriginsOfAddresses)
{
    struct Case {
        const char* url;
        std::optional<std::string> origin;
    };
    const Case cases[] = {
        { "http://localhost:3000/", "http://localhost:3000" },
        { "https://Music.Example.com/path?q#f", "https://music.example.com" },
        { "https://example.com:443/", "https://example.com" },
        { "http://example.com:80/x", "http://example.com" },
        { "https://example.com:8443/", "https://example.com:8443" },
        { "about-page://localhost/", std::nullopt },
        { "file:///tmp/x", std::nullopt },
        { "not a url", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::web_origin(c.url), c.origin) << c.url;
}

// The about window stands first on purpose for these tests: its address has no web origin, so code
// that looked only at the first window would find none.
shell::Context notifying_context()
{
    shell::Context context;
    context.package = { "Tessaly", "1.0.0", "app.tessaly.player" };
    shell::WindowSettings about;
    about.label = "about";
    about.url = "about-page://localhost/";
    shell::WindowSettings main;
    main.label = "main";
    main.url = "http://localhost:3000/";
    context.windows = { about, main };
    return context;
}

TEST(Notifications, OnlyTheAppOriginShowsUnderTheProgramsName)
{
    auto context = notifying_context();
    EXPECT_EQ(web::notification_origins(context), std::vector<std::string> { "http://localhost:3000" });

    // Only the origin of the sending page decides; its path and query play no part.
    auto shown = web::desktop_notification(context, { "Now playing", "x", "http://localhost:3000/deep/page?q=1" });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->app_name, "Tessaly");
    EXPECT_EQ(shown->app_icon, "app.tessaly.player");
    EXPECT_EQ(shown->desktop_entry, "app.tessaly.player");
    EXPECT_EQ(shown->summary, "Now playing");
    EXPECT_EQ(shown->body, "x");

    for (const char* other : { "http://localhost:3001/", "https://localhost:3000/", "http://127.0.0.1:3000/",
             "about-page://localhost/", "" })
        EXPECT_FALSE(web::desktop_notification(context, { "t", "b", other })) << other;

    // With no windows there is no app origin, so no page could match one.
    context.windows.clear();
    EXPECT_TRUE(web::notification_origins(context).empty());
}

TEST(Notifications, TextsArePlainAndCapped)
{
    auto context = notifying_context();
    std::string page = "http://localhost:3000/";
    // The length of 18 is given because the text holds a zero character, at which a plain C string
    // would end after "New".
    auto shown = web::desktop_notification(
        context, { std::string("New\0 <b>album</b>\n", 18), "line one\nline\ttwo\x07", page });
    ASSERT_TRUE(shown);
    // Controls go (a line break survives in the body only); markup is left to
    // the backend, which escapes it for a service that reads markup.
    EXPECT_EQ(shown->summary, "New <b>album</b>");
    EXPECT_EQ(shown->body, "line one\nlinetwo");

    // Both texts are plain ASCII, so their size in bytes equals the number of characters the
    // limits count.
    auto long_one = web::desktop_notification(context, { std::string(5000, 't'), std::string(100'000, 'b'), page });
    ASSERT_TRUE(long_one);
    EXPECT_EQ(long_one->summary.size(), web::notification_max_title_characters);
    EXPECT_EQ(long_one->body.size(), web::notification_max_body_characters);
}

TEST(Notifications, AFewPerWindowTheRestDropped)
{
    using namespace std::chrono_literals;
    // Allows five in any ten seconds. The time is passed in by the caller, so the test moves the
    // clock without waiting.
    web::NotificationBudget budget(5, 10s);
    auto start = web::NotificationBudget::Clock::now();
    int shown = 0;
    // A thousand tries within one millisecond: those at 0 to 4 microseconds take the slots and the
    // other 995 are refused. Refused tries use no slot, or the one at ten seconds below would
    // fail.
    for (int i = 0; i < 1000; ++i)
        shown += budget.take(start + std::chrono::microseconds(i)) ? 1 : 0;
    EXPECT_EQ(shown, 5);
    EXPECT_FALSE(budget.take(start + 9s));
    // Each slot comes back ten seconds after it was used.
    EXPECT_TRUE(budget.take(start + 10s));
    // Only the slot used at the very start is back, and the line above took it. The other four
    // were used 1 to 4 microseconds later, so they are free again by the time of the next try, 5
    // milliseconds on.
    EXPECT_FALSE(budget.take(start + 10s));
    EXPECT_EQ(budget.take(start + 10s + 5ms) ? 1 : 0, 1);

    // The program's budgets: replacements, which add no bubble, count apart.
    web::NotificationBudgets budgets;
    // Takes at one and the same instant each use a slot of their own.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(budgets.shown.take(start));
    EXPECT_FALSE(budgets.shown.take(start));
    EXPECT_TRUE(budgets.replaced.take(start));
}

}
}
