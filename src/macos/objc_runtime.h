#pragma once

// A small stand-in for the Objective-C runtime on systems that have none: the
// pieces the Dock code calls, named after the real functions so that code
// reads as it would on macOS. Classes have superclasses and method tables that
// can grow at run time, selectors are interned by name, objects are reference
// counted with autorelease pools, and messages are sent by selector.
//
// Thread safety: the class and selector tables are safe from any thread;
// reference counts are atomic; an autorelease pool belongs to its thread.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace tessaly::macos {

using BOOL = bool;
inline constexpr BOOL YES = true;
inline constexpr BOOL NO = false;

class objc_object;
class objc_class;
struct objc_selector;
using id = objc_object*;
using Class = objc_class*;
using SEL = const objc_selector*;
// A method implementation, stored untyped as on macOS and called through the
// function type its type encoding names.
using IMP = void (*)();
inline constexpr id nil = nullptr;

// Reference-counted object. An object starts with one reference, owned by
// whoever created it; the last release destroys it.
class objc_object {
public:
    explicit objc_object(Class isa);
    virtual ~objc_object() = default;
    objc_object(const objc_object&) = delete;
    objc_object& operator=(const objc_object&) = delete;

private:
    friend Class object_getClass(id);
    friend id objc_retain(id);
    friend void objc_release(id);
    friend long objc_retainCount(id);

    Class m_isa;
    std::atomic<long> m_references = 1;
};

// Selectors: the same selector for the same name, for the life of the process.
SEL sel_registerName(std::string_view name);
const char* sel_getName(SEL);

// Classes. objc_allocateClassPair answers nil when the name is taken; a class
// is found by objc_getClass once registered.
Class objc_allocateClassPair(Class superclass, std::string_view name);
void objc_registerClassPair(Class);
Class objc_getClass(std::string_view name);
// Finds or makes a registered class; for the layer's own classes.
Class objc_lookUpOrCreateClass(std::string_view name, Class superclass);
Class class_getSuperclass(Class);
const char* class_getName(Class);

Class object_getClass(id);
// True when the class or one of its superclasses implements the selector.
bool class_respondsToSelector(Class, SEL);
// Adds a method unless the class itself already has one for the selector;
// answers whether it did. A superclass's method is overridden, not replaced.
bool class_addMethod(Class, SEL, IMP, const char* types);
// Sets the method whatever the class had; answers the implementation it replaced, or null.
IMP class_replaceMethod(Class, SEL, IMP, const char* types);

// The implementation that a message to an instance of the class runs, with its
// type encoding; null when no class in the chain implements the selector.
struct MethodLookup {
    IMP imp = nullptr;
    std::string types;
};
MethodLookup class_lookupMethod(Class, SEL);

id objc_retain(id);
void objc_release(id);
long objc_retainCount(id);
// Hands one reference to the innermost autorelease pool of the calling
// thread. Without a pool the object leaks, as it does on macOS.
id objc_autorelease(id);

// Releases, when it ends, every object autoreleased on its thread while it was
// the innermost pool.
class AutoreleasePool {
public:
    AutoreleasePool();
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;
};

// Non-zero on the thread that runs the application's event loop. The window
// shell names that thread when it starts; before that it is the process's
// first thread.
int pthread_main_np();
void objc_setMainThread();

// Creates an instance of one of the layer's C++ classes with one reference.
template<typename T, typename... Args>
T* objc_new(Args&&... args)
{
    static_assert(std::is_base_of_v<objc_object, T>);
    // The object owns itself from here on: objc_release destroys it.
    return std::make_unique<T>(std::forward<Args>(args)...).release();
}

// The type encoding of a C++ type that may cross a message.
template<typename T>
constexpr char objc_encode()
{
    if constexpr (std::is_void_v<T>)
        return 'v';
    else if constexpr (std::is_same_v<T, BOOL>)
        return 'B';
    else if constexpr (std::is_same_v<T, SEL>)
        return ':';
    else if constexpr (std::is_same_v<T, long>)
        return 'q';
    else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<objc_object, std::remove_pointer_t<T>>)
        return '@';
    else
        static_assert(sizeof(T) == 0, "no Objective-C type encoding for this type");
}

[[noreturn]] void objc_fail(const std::string& message);

// Sends a message: finds the receiver's implementation of the selector and
// calls it. A message to nil does nothing and answers zero. A selector the
// receiver does not answer, or one whose method was registered with another
// type than the call's, stops the program, as an unrecognised selector does on
// macOS; calling through the wrong function type would be undefined.
template<typename R, typename... Args>
R objc_msgSend(id receiver, SEL selector, Args... args)
{
    if (!receiver) {
        if constexpr (std::is_void_v<R>)
            return;
        else
            return R {};
    }
    auto method = class_lookupMethod(object_getClass(receiver), selector);
    if (!method.imp) {
        objc_fail(std::string("unrecognized selector sent to instance of ") + class_getName(object_getClass(receiver))
            + ": " + sel_getName(selector));
    }
    const std::string call_types { objc_encode<R>(), '@', ':', objc_encode<Args>()... };
    if (method.types != call_types) {
        objc_fail(std::string("message ") + sel_getName(selector) + " sent as " + call_types + " to a method of type "
            + method.types);
    }
    return reinterpret_cast<R (*)(id, SEL, Args...)>(method.imp)(receiver, selector, args...);
}

// Stores a typed implementation in a method table.
template<typename R, typename... Args>
IMP objc_imp(R (*function)(Args...))
{
    return reinterpret_cast<IMP>(function);
}

}
