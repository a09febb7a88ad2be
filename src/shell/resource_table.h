#pragma once

// Objects a page holds by number (images, menus, menu items): the page gets a
// resource id, and later calls name the object by it until it releases it.
//
// Thread safety: safe from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace tessaly::shell {

using ResourceId = std::uint32_t;

class ResourceTable {
public:
    template<typename T>
    ResourceId add(std::shared_ptr<T> object)
    {
        std::lock_guard lock(m_mutex);
        auto id = m_next++;
        m_objects.emplace(id, Entry { std::move(object), &typeid(T) });
        return id;
    }

    // The object with this id, if it exists and is a T.
    template<typename T>
    std::shared_ptr<T> get(ResourceId id) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_objects.find(id);
        if (found == m_objects.end() || *found->second.type != typeid(T))
            return nullptr;
        return std::static_pointer_cast<T>(found->second.object);
    }

    // Returns whether there was such a resource.
    bool release(ResourceId id)
    {
        std::lock_guard lock(m_mutex);
        return m_objects.erase(id) > 0;
    }

private:
    struct Entry {
        std::shared_ptr<void> object;
        const std::type_info* type;
    };

    mutable std::mutex m_mutex;
    std::map<ResourceId, Entry> m_objects;
    ResourceId m_next = 1;
};

}
