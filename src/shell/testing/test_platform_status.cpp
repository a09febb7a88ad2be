/*
 * Simulates the desktop's status item, autostart, mini player and suspend services by recording
 * what the program asks for. Each object handed out reports back through callbacks that capture
 * the platform: updates append to its records, and destruction clears the delegate or removes the
 * inhibition. The platform must therefore outlive these objects. Delegates are kept as plain
 * pointers, valid for tests to use while the matching object lives.
 */
#include "shell/testing/test_platform.h"

#include <algorithm>

namespace tessaly::shell::testing {

namespace status_detail {

// Reports to the platform's records through callbacks, so that a test sees
// what the program showed and when it took it away.
class TestStatusItemExport final : public StatusItemExport {
public:
    TestStatusItemExport(std::function<void(const StatusItemContent&)> shown, std::function<void()> withdrawn)
        : m_shown(std::move(shown))
        , m_withdrawn(std::move(withdrawn))
    {
    }
    ~TestStatusItemExport() override { m_withdrawn(); }
    void update(const StatusItemContent& content) override { m_shown(content); }

private:
    std::function<void(const StatusItemContent&)> m_shown;
    std::function<void()> m_withdrawn;
};

class TestMiniPlayerWindow final : public MiniPlayerWindow {
public:
    // open_mini_player fills this by position, so the order of the fields matters.
    struct Hooks {
        std::function<void(const MiniPlayerContent&)> shown;
        std::function<void()> presented;
        std::function<void()> closed;
        bool keep_on_top_allowed = true;
    };
    explicit TestMiniPlayerWindow(Hooks hooks)
        : m_hooks(std::move(hooks))
    {
    }
    ~TestMiniPlayerWindow() override { m_hooks.closed(); }
    void update(const MiniPlayerContent& content) override { m_hooks.shown(content); }
    void present() override { m_hooks.presented(); }
    bool can_keep_on_top() const override { return m_hooks.keep_on_top_allowed; }

private:
    Hooks m_hooks;
};

class TestSuspendInhibition final : public SuspendInhibition {
public:
    explicit TestSuspendInhibition(std::function<void()> released)
        : m_released(std::move(released))
    {
    }
    ~TestSuspendInhibition() override
    {
        // Empty when the inhibition was never granted, and calling an empty std::function would
        // throw.
        if (m_released)
            m_released();
    }

private:
    std::function<void()> m_released;
};

}

using namespace status_detail;

std::unique_ptr<StatusItemExport> TestPlatform::export_status_item(
    const StatusItemIdentity& identity, const StatusItemContent& content, StatusItemDelegate& delegate)
{
    // Without a session bus nothing is recorded and the caller gets null.
    if (!m_session_bus)
        return nullptr;
    m_status_identity = identity;
    m_status_delegate = &delegate;
    m_status_contents.push_back(content);
    return std::make_unique<TestStatusItemExport>(
        [this](const StatusItemContent& shown) { m_status_contents.push_back(shown); },
        [this] {
            m_status_identity.reset();
            m_status_delegate = nullptr;
        });
}

// Answers with the configured result, or else grants exactly what was requested. The answer is
// posted, so done does not run inside this call.
void TestPlatform::request_autostart(const AutostartRequest& request, std::function<void(Result<bool>)> done)
{
    note_thread("request_autostart");
    m_autostart_requests.push_back(request);
    auto answer = m_autostart_answer.value_or(Result<bool>(request.autostart));
    post([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

std::unique_ptr<MiniPlayerWindow> TestPlatform::open_mini_player(const MiniPlayerIdentity&,
    const MiniPlayerPlacement& placement, const MiniPlayerContent& content, MiniPlayerDelegate& delegate)
{
    note_thread("open_mini_player");
    m_mini_player_delegate = &delegate;
    m_mini_player_placement = placement;
    m_mini_player_contents.push_back(content);
    // The keep-on-top flag is copied now; changing it on the platform later does not affect a
    // window already open.
    return std::make_unique<TestMiniPlayerWindow>(TestMiniPlayerWindow::Hooks {
        [this](const MiniPlayerContent& shown) { m_mini_player_contents.push_back(shown); },
        [this] { ++m_mini_player_presented; },
        [this] { m_mini_player_delegate = nullptr; },
        m_keep_on_top_allowed,
    });
}

// Counts each request, even a refused one. On refusal the caller still gets an object, one that
// does nothing when destroyed, and unavailable is posted.
std::unique_ptr<SuspendInhibition> TestPlatform::inhibit_suspend(
    const std::string& reason, std::function<void()> unavailable)
{
    ++m_suspend_inhibition_requests;
    if (!m_suspend_inhibitor) {
        post(std::move(unavailable));
        return std::make_unique<TestSuspendInhibition>(nullptr);
    }
    m_suspend_inhibitions.push_back(reason);
    return std::make_unique<TestSuspendInhibition>([this, reason] {
        // Removes one matching entry only: if two holders gave the same reason, releasing one
        // leaves the other's entry in the list.
        auto found = std::find(m_suspend_inhibitions.begin(), m_suspend_inhibitions.end(), reason);
        if (found != m_suspend_inhibitions.end())
            m_suspend_inhibitions.erase(found);
    });
}

}
