#pragma once

// Libraries the updater needs only while it works (HTTP with TLS, signatures,
// archives) are opened when it first needs them instead of at start, so that
// a program that does not check for updates never maps them.

#include "shell/result.h"

namespace tessaly::update {

class SystemLibrary {
public:
    // Opens a library by its soname, found where the dynamic linker looks.
    // It stays open for the rest of the process: a task may still be inside
    // it while the program exits, and libraries with TLS stacks do not
    // survive being unloaded.
    static shell::Result<SystemLibrary> open(const char* soname);

    // Sets `function` to the library's function of that name, or to null
    // when the library lacks it.
    template<typename Function>
    void find(Function*& function, const char* name)
    {
        function = reinterpret_cast<Function*>(address(name));
        if (!function && !m_missing)
            m_missing = name;
    }

    // An error naming the first function that `find` did not find.
    shell::Result<void> found_all() const;

private:
    SystemLibrary(const char* soname, void* handle)
        : m_soname(soname)
        , m_handle(handle)
    {
    }
    void* address(const char* name) const;

    const char* m_soname = nullptr;
    void* m_handle = nullptr;
    const char* m_missing = nullptr;
};

}
