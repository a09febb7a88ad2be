// What queued work learns of its owner: alive until the owner ends or goes,
// whenever the work took its token.

#include "shell/liveness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using shell::Liveness;

enum class Step { TakeToken, End, Destroy };

TEST(Liveness, TokensFollowTheOwnersLife)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // What each token taken answers at the end, in the order taken.
        std::vector<bool> alive;
    };
    const Case cases[] = {
        { "taken while alive", { Step::TakeToken }, { true } },
        { "taken, then ended", { Step::TakeToken, Step::End }, { false } },
        { "taken after the end", { Step::End, Step::TakeToken }, { false } },
        { "taken, then the owner went", { Step::TakeToken, Step::Destroy }, { false } },
        { "several, then ended", { Step::TakeToken, Step::TakeToken, Step::End }, { false, false } },
        { "ended twice", { Step::TakeToken, Step::End, Step::End }, { false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_unique<Liveness>();
        std::vector<Liveness::Token> tokens;
        for (auto step : c.steps) {
            switch (step) {
            case Step::TakeToken:
                tokens.push_back(owner->token());
                break;
            case Step::End:
                owner->end();
                break;
            case Step::Destroy:
                owner.reset();
                break;
            }
        }
        std::vector<bool> alive;
        for (const auto& token : tokens)
            alive.push_back(token.alive());
        EXPECT_EQ(alive, c.alive);
        if (owner) {
            EXPECT_EQ(owner->alive(), c.alive.back());
        }
    }
}

TEST(Liveness, ATokenOfNothingIsNeverAlive)
{
    EXPECT_FALSE(Liveness::Token().alive());
}

TEST(Liveness, GuardedWorkRunsOnlyWhileTheOwnerLives)
{
    Liveness owner;
    std::vector<std::string> ran;
    std::function<void(const std::string&)> work
        = owner.guard([&ran](const std::string& what) { ran.push_back(what); });
    // Queued as a copy, as a post to the main thread keeps it.
    auto queued = work;
    work("before");
    owner.end();
    work("after");
    queued("queued after");
    EXPECT_EQ(ran, std::vector<std::string> { "before" });
}

}
}
