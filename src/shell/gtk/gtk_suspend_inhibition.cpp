#include "shell/gtk/gtk_suspend_inhibition.h"

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_inhibit_ways.h"
#include "shell/gtk/gtk_session_bus.h"

#include <iterator>

namespace tessaly::shell::gtk {

namespace suspend_inhibition_detail {

using Way = std::unique_ptr<SuspendInhibition> (*)(GDBusConnection*, const std::string&, InhibitAnswered);

// The portal first: it is the desktop's own choice of inhibitor, also inside
// a sandbox. logind's Inhibit is left out on purpose: a "sleep" block lock
// also refuses the suspend the user asks for (or a closed lid, where logind is
// told to heed it), a delay lock only postpones suspend by seconds, and an
// "idle" lock is heeded by logind's own IdleAction alone, which desktops
// leave off: it would be a hold that nothing honours.
constexpr Way ways[] = { inhibit_through_portal, inhibit_through_session_manager, inhibit_through_power_manager };

// Asks one way after another until one holds; holds that one until dropped.
struct Chain : std::enable_shared_from_this<Chain> {
    GObjectPtr<GDBusConnection> bus;
    std::string reason;
    std::function<void()> unavailable;
    std::size_t next = 0;
    std::unique_ptr<SuspendInhibition> current;

    void ask_next()
    {
        if (next == std::size(ways)) {
            current.reset();
            if (auto say = std::move(unavailable))
                say();
            return;
        }
        std::weak_ptr<Chain> chain = weak_from_this();
        current = ways[next++](bus.get(), reason, [chain](bool held) {
            if (auto alive = chain.lock())
                alive->answered(held);
        });
    }

    void answered(bool held)
    {
        if (!held)
            ask_next();
    }
};

// Dropping it drops the chain and with it the way it holds or asks now.
class Inhibition final : public SuspendInhibition {
public:
    explicit Inhibition(std::shared_ptr<Chain> chain)
        : m_chain(std::move(chain))
    {
    }

private:
    std::shared_ptr<Chain> m_chain;
};

}

using namespace suspend_inhibition_detail;

std::unique_ptr<SuspendInhibition> inhibit_suspend(const std::string& reason, std::function<void()> unavailable)
{
    auto bus = connect_session_bus();
    if (!bus) {
        // Every way goes through the session bus.
        if (unavailable)
            unavailable();
        return std::make_unique<Inhibition>(nullptr);
    }
    auto chain = std::make_shared<Chain>();
    chain->bus = std::move(bus);
    chain->reason = reason;
    chain->unavailable = std::move(unavailable);
    chain->ask_next();
    return std::make_unique<Inhibition>(std::move(chain));
}

}
