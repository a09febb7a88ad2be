/*
 * Keeps process-wide tables of selectors and classes, and finds a method by climbing from a class
 * through its superclasses. One mutex guards the tables, each class's methods and the main
 * thread's id. It is not recursive, so a function here must not call another that locks while it
 * holds it. Reference counts work without the mutex, and autorelease pools form a stack on each
 * thread.
 */
#include "macos/objc_runtime.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tessaly::macos {

struct objc_selector {
    std::string name;
};

class objc_class {
public:
    objc_class(std::string class_name, Class super)
        : name(std::move(class_name))
        , superclass(super)
    {
    }

    struct Method {
        IMP imp;
        std::string types;
    };

    const std::string name;
    const Class superclass;
    // Holds the class's own methods only, keyed by selector address, which works because a name
    // has just one selector.
    std::map<SEL, Method> methods;
};

namespace {

// Selectors and classes live as long as the process, as on macOS. The tables
// own them; their addresses never change.
struct Runtime {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<objc_selector>, std::less<>> selectors;
    // A name is taken as soon as it is in this table, but objc_getClass finds the class only once
    // it is in registered too.
    std::map<std::string, std::unique_ptr<objc_class>, std::less<>> allocated;
    std::map<std::string, Class, std::less<>> registered;
    std::optional<std::thread::id> main_thread;
};

Runtime& runtime()
{
    static Runtime instance;
    return instance;
}

// The innermost pool is last. An object autoreleased twice is listed twice and released twice.
thread_local std::vector<std::vector<id>> autorelease_pools;

}

objc_object::objc_object(Class isa)
    : m_isa(isa)
{
}

void objc_fail(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

SEL sel_registerName(std::string_view name)
{
    auto& rt = runtime();
    std::lock_guard lock(rt.mutex);
    auto found = rt.selectors.find(name);
    if (found == rt.selectors.end())
        found = rt.selectors
                    .emplace(std::string(name), std::make_unique<objc_selector>(objc_selector { std::string(name) }))
                    .first;
    return found->second.get();
}

const char* sel_getName(SEL selector)
{
    return selector ? selector->name.c_str() : "<null selector>";
}

Class objc_allocateClassPair(Class superclass, std::string_view name)
{
    auto& rt = runtime();
    std::lock_guard lock(rt.mutex);
    if (rt.allocated.contains(name))
        return nullptr;
    auto made = std::make_unique<objc_class>(std::string(name), superclass);
    Class cls = made.get();
    rt.allocated.emplace(std::string(name), std::move(made));
    return cls;
}

void objc_registerClassPair(Class cls)
{
    auto& rt = runtime();
    std::lock_guard lock(rt.mutex);
    rt.registered.emplace(cls->name, cls);
}

Class objc_getClass(std::string_view name)
{
    auto& rt = runtime();
    std::lock_guard lock(rt.mutex);
    auto found = rt.registered.find(name);
    return found == rt.registered.end() ? nullptr : found->second;
}

Class objc_lookUpOrCreateClass(std::string_view name, Class superclass)
{
    // Two threads may race here; the loser finds the winner's class.
    if (Class cls = objc_getClass(name))
        return cls;
    if (Class cls = objc_allocateClassPair(superclass, name)) {
        objc_registerClassPair(cls);
        return cls;
    }
    // The name was taken by another caller that may not have registered it yet. Between those two
    // steps objc_getClass still answers null, so this waits for the registration.
    while (true) {
        if (Class cls = objc_getClass(name))
            return cls;
        std::this_thread::yield();
    }
}

Class class_getSuperclass(Class cls)
{
    return cls ? cls->superclass : nullptr;
}

const char* class_getName(Class cls)
{
    return cls ? cls->name.c_str() : "nil";
}

Class object_getClass(id object)
{
    return object ? object->m_isa : nullptr;
}

MethodLookup class_lookupMethod(Class cls, SEL selector)
{
    auto& rt = runtime();
    std::lock_guard lock(rt.mutex);
    // The nearest class wins, which is how a subclass's method overrides an inherited one. The
    // result is a copy, so the method itself runs after the mutex is free.
    for (; cls; cls = cls->superclass) {
        auto found = cls->methods.find(selector);
        if (found != cls->methods.end())
            return { found->second.imp, found->second.types };
    }
    return {};
}

bool class_respondsToSelector(Class cls, SEL selector)
{
    return cls && selector && class_lookupMethod(cls, selector).imp;
}

bool class_addMethod(Class cls, SEL selector, IMP imp, const char* types)
{
    if (!cls || !selector || !imp)
        return false;
    auto& rt = runtime();
    std::lock_guard lock(rt.mutex);
    return cls->methods.emplace(selector, objc_class::Method { imp, types ? types : "" }).second;
}

IMP class_replaceMethod(Class cls, SEL selector, IMP imp, const char* types)
{
    if (!cls || !selector || !imp)
        return nullptr;
    auto& rt = runtime();
    std::lock_guard lock(rt.mutex);
    // Creates an entry with a null imp when this class has none, so the answer is null even if a
    // superclass implements the selector.
    auto& method = cls->methods[selector];
    IMP previous = method.imp;
    method = { imp, types ? types : "" };
    return previous;
}

id objc_retain(id object)
{
    // Relaxed order is enough: the caller already relies on a live reference, and adding one
    // publishes no other data.
    if (object)
        object->m_references.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void objc_release(id object)
{
    // fetch_sub answers the count before the subtraction: 2 leaves one owner, 1 means this was the
    // last. The acquire-release order makes other owners' earlier writes visible to the
    // destructor, which the temporary unique_ptr runs.
    if (object && object->m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        std::unique_ptr<objc_object> { object };
}

long objc_retainCount(id object)
{
    return object ? object->m_references.load(std::memory_order_relaxed) : 0;
}

id objc_autorelease(id object)
{
    if (object && !autorelease_pools.empty())
        autorelease_pools.back().push_back(object);
    return object;
}

AutoreleasePool::AutoreleasePool()
{
    autorelease_pools.emplace_back();
}

AutoreleasePool::~AutoreleasePool()
{
    // The pool leaves the stack before its objects are released, so anything a destructor
    // autoreleases goes to the enclosing pool and does not grow the list being walked.
    auto objects = std::move(autorelease_pools.back());
    autorelease_pools.pop_back();
    for (id object : objects)
        objc_release(object);
}

void objc_setMainThread()
{
    auto& rt = runtime();
    std::lock_guard lock(rt.mutex);
    rt.main_thread = std::this_thread::get_id();
}

int pthread_main_np()
{
    auto& rt = runtime();
    {
        std::lock_guard lock(rt.mutex);
        if (rt.main_thread)
            return *rt.main_thread == std::this_thread::get_id() ? 1 : 0;
    }
    // Used until a thread has been named: on Linux the first thread's id equals the process id.
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid() ? 1 : 0;
}

}
