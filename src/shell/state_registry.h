#pragma once

// Shared state registered by type; handlers look it up by its type. Each type
// is registered at most once, before the event loop starts.
//
// Thread safety: lookups are safe from any thread.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace tessaly::shell {

class StateRegistry {
public:
    // Returns false, and keeps the first, when T is already registered.
    template<typename T>
    bool manage(std::shared_ptr<T> state)
    {
        std::lock_guard lock(m_mutex);
        return m_states.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
    }

    template<typename T>
    std::shared_ptr<T> try_get() const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_states.find(std::type_index(typeid(T)));
        if (found == m_states.end())
            return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

}
