/*
 * Checks the rules that decide which page may call which command, from the bottom up. First come
 * the glob matcher and the sorting of page addresses into Local and Remote, then the test by
 * window and page that commands_allowed makes, then the table of granted operations. The Decisions
 * fixture puts these together: it builds the rules for one app address and one extra local scheme,
 * and its tests read the refusal text or the scope out of the decision for a single call.
 */
#include "shell/glob.h"
#include "web/access_rules.h"

#include <gtest/gtest.h>

#include <set>

namespace tessaly {
namespace {

using web::Origin;

constexpr const char* app_url = "https://music.example.com/";

TEST(Glob, MatchesWholeLabelsCaseSensitively)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // A star stands for a run of characters, slashes included and possibly empty, a question mark
    // for one character, and the pattern has to cover the whole text. The last pattern needs a b
    // that the long run of a's lacks; a matcher that tried each way of splitting the run between
    // the stars would take very long to find that out.
    const Case cases[] = {
        { "main", "main", true },
        { "main", "Main", false },
        { "main", "main2", false },
        { "main", "", false },
        { "*", "", true },
        { "mai?", "main", true },
        { "m*n", "mn", true },
        { "m*n", "maaan", true },
        { "m*n", "maaanx", false },
        { "https://*", "https://a/b/c", true },
        { "mailto:*", "MAILTO:x", false },
        { "*a*b*c*", "xxaxxbxxc", true },
        { "a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

TEST(AccessRules, ClassifiesTheCallingPage)
{
    const std::vector<std::string> schemes = { "about-page" };
    struct Case {
        const char* url;
        Origin origin;
    };
    // Scheme, host and port decide, not the path or query. Port 443 is the https default, so
    // writing it out changes nothing, while 8443 makes another origin. Letter case in scheme and
    // host is ignored. The host has to match as a whole, so a longer name that merely begins with
    // the app's host is Remote. Texts that are no usable address are Remote as well, which makes
    // refusal the default.
    const Case cases[] = {
        { "https://music.example.com/", Origin::Local },
        { "https://music.example.com/library/42?sort=asc#top", Origin::Local },
        { "https://music.example.com:443/x", Origin::Local },
        { "HTTPS://MUSIC.EXAMPLE.COM/", Origin::Local },
        { "https://music.example.com:8443/", Origin::Remote },
        { "http://music.example.com/", Origin::Remote },
        { "https://evil.example.com/", Origin::Remote },
        { "https://music.example.com.evil.test/", Origin::Remote },
        { "about-page://index", Origin::Local },
        { "tessaly-asset://localhost/index.html", Origin::Local },
        { "tessaly-asset://elsewhere/", Origin::Remote },
        { "about:blank", Origin::Remote },
        { "data:text/html,hi", Origin::Remote },
        { "", Origin::Remote },
        { "not a url", Origin::Remote },
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::classify_origin(c.url, app_url, schemes), c.origin) << c.url;
    EXPECT_EQ(web::classify_origin("http://localhost:3000/x", "http://localhost:3000/", schemes), Origin::Local);
    EXPECT_EQ(web::classify_origin("http://localhost:3001/", "http://localhost:3000/", schemes), Origin::Remote);
    EXPECT_EQ(web::classify_origin("http://127.0.0.1:3000/", "http://localhost:3000/", schemes), Origin::Remote);
}

TEST(AccessRules, PopUpsOfOtherOriginsGetNoCommands)
{
    const std::vector<std::string> schemes = { "about-page" };
    struct Case {
        const char* window;
        const char* url;
        bool allowed;
    };
    // The freedom from the page test belongs to the exact label main, so Main on a foreign page is
    // refused. The about-page address passes because its scheme is in the list above;
    // tessaly-offline is not in it and passes for main alone.
    const Case cases[] = {
        // The main window keeps its commands on any page, a sign-in page included.
        { "main", "http://localhost:3000/", true },
        { "main", "https://accounts.example.com/signin", true },
        { "main", "tessaly-offline://main/", true },
        // Another window has them only on the app's origin or the program's own scheme.
        { "popup-1", "http://localhost:3000/popup.html", true },
        { "popup-1", "http://localhost:3000/", true },
        { "about", "about-page://index", true },
        { "popup-1", "http://127.0.0.1:3000/signin", false },
        { "popup-1", "http://localhost:3001/", false },
        { "popup-1", "https://localhost:3000/", false },
        { "popup-1", "about:blank", false },
        { "popup-1", "", false },
        { "popup-1", "tessaly-offline://main/", false },
        { "Main", "https://accounts.example.com/", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::commands_allowed(c.window, c.url, "http://localhost:3000/", schemes), c.allowed)
            << c.window << " " << c.url;
}

TEST(AccessRules, TheTableHolds105OperationsInOrder)
{
    const auto& operations = web::granted_operations();
    EXPECT_EQ(operations.size(), 105u);
    EXPECT_TRUE(std::is_sorted(operations.begin(), operations.end()));
    // Sorting alone lets equal neighbours through; the set drops repeats, so equal sizes prove
    // that no operation is listed twice.
    EXPECT_EQ(std::set<std::string_view>(operations.begin(), operations.end()).size(), operations.size());
    std::map<std::string, int> per_service;
    // The service is the part before the bar: window|start_dragging counts towards window.
    for (auto operation : operations)
        ++per_service[std::string(operation.substr(0, operation.find('|')))];
    const std::map<std::string, int> expected = { { "app", 7 }, { "deep-link", 1 }, { "dialog", 5 }, { "event", 4 },
        { "image", 5 }, { "menu", 22 }, { "opener", 2 }, { "path", 8 }, { "resources", 1 }, { "tray", 11 },
        { "updater", 4 }, { "webview", 4 }, { "window", 28 }, { "window-state", 3 } };
    // Comparing whole maps also catches a service that is missing or new. The expected counts add
    // up to the 105 above, so a change to the table has to be made in both places.
    EXPECT_EQ(per_service, expected);
}

class Decisions : public ::testing::Test {
protected:
    // Gives the refusal text, or nothing when the call is allowed. The same name fills the first
    // two fields of the caller, so these cases do not cover a caller in which they differ.
    std::optional<std::string> refusal(const char* service, const char* operation, const char* window, const char* url)
    {
        std::string command = std::string("plugin:") + service + "|" + operation;
        return rules->check(service, operation, command, { window, window, url }).refusal;
    }

    std::shared_ptr<const shell::AccessControl> rules = web::make_access_rules(app_url, { "about-page" });
};

TEST_F(Decisions, LocalPagesInTheMainWindowMayCallGrantedOperations)
{
    // The cases come from the table itself, so an operation added there is tested here without
    // further work.
    for (auto operation : web::granted_operations()) {
        std::string service(operation.substr(0, operation.find('|')));
        std::string name(operation.substr(operation.find('|') + 1));
        EXPECT_FALSE(refusal(service.c_str(), name.c_str(), "main", "https://music.example.com/app")) << operation;
    }
}

TEST_F(Decisions, EverythingElseIsNotAllowed)
{
    struct Case {
        const char* service;
        const char* operation;
        const char* window;
        const char* url;
    };
    // A grant needs three things at once: an operation in the table, a Local page and a window
    // labelled exactly main. This is stricter than commands_allowed, which lets main through on
    // any page and the about window through on its own page; both are refused here.
    const Case cases[] = {
        // Not granted at all, also for services that do not exist.
        { "window", "close", "main", "https://music.example.com/" },
        { "window", "set_size", "main", "https://music.example.com/" },
        { "shell", "execute", "main", "https://music.example.com/" },
        { "nothing", "anything", "main", "https://music.example.com/" },
        // Granted, but from another origin, port or scheme of the service host.
        { "window", "start_dragging", "main", "https://other.example.com/" },
        { "window", "start_dragging", "main", "https://music.example.com:444/" },
        { "window", "start_dragging", "main", "http://music.example.com/" },
        // Granted, but from another window, local page or not.
        { "window", "start_dragging", "about", "about-page://index" },
        { "app", "version", "about", "https://music.example.com/" },
        { "app", "version", "Main", "https://music.example.com/" },
        { "app", "version", "main2", "https://music.example.com/" },
    };
    for (const auto& c : cases) {
        auto refused = refusal(c.service, c.operation, c.window, c.url);
        // The refusal is dereferenced on the next line, so an allowed call has to end the test
        // here.
        ASSERT_TRUE(refused) << c.service << "|" << c.operation << " from " << c.window << " " << c.url;
        EXPECT_EQ(*refused, std::string("Command plugin:") + c.service + "|" + c.operation + " not allowed by ACL");
    }
}

TEST_F(Decisions, TheRefusalNamesTheCommandAsSent)
{
    auto decision = rules->check("window", "close", "plugin:window|close", { "main", "main", "https://x.test/" });
    EXPECT_EQ(decision.refusal, "Command plugin:window|close not allowed by ACL");
}

TEST_F(Decisions, OnlyTheOpenerGetsItsScope)
{
    auto opener = rules->check("opener", "open_url", "plugin:opener|open_url", { "main", "main", app_url });
    ASSERT_FALSE(opener.refusal);
    // The entries below are read by position, so the size has to be right first, and the order of
    // the patterns is part of what is checked.
    ASSERT_EQ(opener.scope.allow.size(), 4u);
    EXPECT_EQ(opener.scope.allow[0], (nlohmann::json { { "url", "mailto:*" } }));
    EXPECT_EQ(opener.scope.allow[3], (nlohmann::json { { "url", "https://*" } }));
    EXPECT_TRUE(opener.scope.deny.empty());
    auto window = rules->check("window", "title", "plugin:window|title", { "main", "main", app_url });
    EXPECT_TRUE(window.scope.allow.empty());
}

}
}
