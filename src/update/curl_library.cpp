/*
 * Opens libcurl at run time, fills a table of its functions and initialises the library before
 * handing the table out; the result is made once and shared.
 */
#include "update/curl_library.h"

#include "update/system_library.h"

namespace tessaly::update {

namespace {

shell::Result<const CurlLibrary*> load_curl()
{
    auto library = SystemLibrary::open(TESSALY_LIBCURL_SONAME);
    if (!library)
        return library.error();
    static CurlLibrary curl;
    auto& found = library.value();
    found.find(curl.global_init, "curl_global_init");
    found.find(curl.easy_init, "curl_easy_init");
    found.find(curl.easy_setopt, "curl_easy_setopt");
    found.find(curl.easy_perform, "curl_easy_perform");
    found.find(curl.easy_getinfo, "curl_easy_getinfo");
    found.find(curl.easy_cleanup, "curl_easy_cleanup");
    found.find(curl.slist_append, "curl_slist_append");
    found.find(curl.slist_free_all, "curl_slist_free_all");
    if (auto complete = found.found_all(); !complete)
        return complete.error();
    // Comes after found_all because it calls through a pointer just looked up, and before the
    // table is returned because easy handles need the global set-up.
    if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return shell::Error("cannot initialise " TESSALY_LIBCURL_SONAME);
    return &curl;
}

}

const shell::Result<const CurlLibrary*>& curl_library()
{
    // A failed load is stored too, so later calls get the same error without another attempt.
    static const auto library = load_curl();
    return library;
}

}
