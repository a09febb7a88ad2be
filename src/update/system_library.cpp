#include "update/system_library.h"

#include <dlfcn.h>

#include <string>

namespace tessaly::update {

shell::Result<SystemLibrary> SystemLibrary::open(const char* soname)
{
    // RTLD_LOCAL: the symbols serve only the calls looked up here, and can
    // never stand in for another library's.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        return shell::Error("cannot load " + std::string(soname) + ": " + (reason ? reason : "unknown error"));
    }
    return SystemLibrary(soname, handle);
}

void* SystemLibrary::address(const char* name) const
{
    return dlsym(m_handle, name);
}

shell::Result<void> SystemLibrary::found_all() const
{
    if (m_missing)
        return shell::Error("cannot load " + std::string(m_soname) + ": it lacks " + m_missing);
    return {};
}

}
