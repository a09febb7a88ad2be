#pragma once

// Whether an object is still there, for work it queued to run later (a post
// to the main thread, a timer, a callback of a watch): the work keeps a token
// and does nothing once the object has ended. The token is only a weak
// reference, so queued work never keeps anything alive.
//
// Ending and asking may happen on different threads; but an answer of "alive"
// only holds while the object cannot end meanwhile, as on the main thread for
// an object that ends there.

#include <memory>
#include <utility>

namespace tessaly::shell {

class Liveness {
public:
    class Token {
    public:
        // A token of nothing: never alive.
        Token() = default;
        bool alive() const { return !m_life.expired(); }

    private:
        friend class Liveness;
        explicit Token(std::weak_ptr<const void> life)
            : m_life(std::move(life))
        {
        }
        std::weak_ptr<const void> m_life;
    };

    Liveness() = default;
    // Copies would share or split one life; neither is what an owner means.
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;

    // Ends at the latest when the owner is destroyed.
    ~Liveness() = default;

    Token token() const { return Token(m_life); }
    bool alive() const { return m_life != nullptr; }
    // Every token, also one taken later, answers "not alive" from now on.
    void end() { m_life.reset(); }

    // `work`, to run only while the owner is alive; afterwards a call does nothing.
    template<typename Work>
    auto guard(Work work) const
    {
        return [life = token(), work = std::move(work)](auto&&... arguments) mutable {
            if (life.alive())
                work(std::forward<decltype(arguments)>(arguments)...);
        };
    }

private:
    std::shared_ptr<const void> m_life = std::make_shared<const int>(0);
};

}
