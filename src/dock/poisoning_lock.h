#pragma once

// A value behind a lock that remembers a holder that failed: once a holder
// left by an exception, the value may be half written, and the lock refuses
// every later access. Callers choose what a refusal means.

#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>

namespace tessaly::dock {

template<typename T>
class PoisoningLock {
public:
    // Runs `work` with the value under the lock and answers what it returned
    // (true for work that returns nothing); nothing when the lock is poisoned.
    // An exception from `work` poisons the lock and goes on to the caller.
    template<typename Work>
    auto with(Work work) -> std::optional<
        std::conditional_t<std::is_void_v<std::invoke_result_t<Work, T&>>, bool, std::invoke_result_t<Work, T&>>>
    {
        std::lock_guard lock(m_mutex);
        if (m_poisoned)
            return std::nullopt;
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work, T&>>) {
                work(m_value);
                return true;
            } else {
                return work(m_value);
            }
        } catch (...) {
            m_poisoned = true;
            throw;
        }
    }

    bool poisoned() const
    {
        std::lock_guard lock(m_mutex);
        return m_poisoned;
    }

private:
    mutable std::mutex m_mutex;
    bool m_poisoned = false;
    T m_value {};
};

}
