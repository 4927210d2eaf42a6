// libcurl, opened when the first transfer starts rather than with the program. libcurl brings its
// TLS, SSH, LDAP and Kerberos libraries, and merely loading them keeps some megabytes resident in
// every run, also in the runs that never go online. The transfer code calls libcurl's functions as
// its header declares them; the definitions here look the library's own ones up on first use
// (dlopen, as for zlib). Without the library the global start fails, and with it every transfer,
// as the callers already check; the other functions then answer as libcurl does for a failure.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <dlfcn.h>

namespace {

struct Library {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&::curl_multi_add_handle) multiAdd = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemove = nullptr;
    decltype(&::curl_multi_perform) multiPerform = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&::curl_multi_poll) multiPoll = nullptr;
    decltype(&::curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&::curl_multi_timeout) multiTimeout = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    bool complete = false;
};

template <typename F> bool find(void* handle, F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(handle, name));
    return f != nullptr;
}

// Opened once, by the first caller (the window thread's global start); the library stays loaded.
const Library& library() {
    static const Library lib = [] {
        Library l;
        void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return l;
        l.complete = find(handle, l.globalInit, "curl_global_init") &&
                     find(handle, l.easyInit, "curl_easy_init") &&
                     find(handle, l.easyCleanup, "curl_easy_cleanup") &&
                     find(handle, l.easySetopt, "curl_easy_setopt") &&
                     find(handle, l.easyPerform, "curl_easy_perform") &&
                     find(handle, l.easyGetinfo, "curl_easy_getinfo") &&
                     find(handle, l.easyStrerror, "curl_easy_strerror") &&
                     find(handle, l.multiInit, "curl_multi_init") &&
                     find(handle, l.multiCleanup, "curl_multi_cleanup") &&
                     find(handle, l.multiAdd, "curl_multi_add_handle") &&
                     find(handle, l.multiRemove, "curl_multi_remove_handle") &&
                     find(handle, l.multiPerform, "curl_multi_perform") &&
                     find(handle, l.multiInfoRead, "curl_multi_info_read") &&
                     find(handle, l.multiPoll, "curl_multi_poll") &&
                     find(handle, l.multiWakeup, "curl_multi_wakeup") &&
                     find(handle, l.multiTimeout, "curl_multi_timeout") &&
                     find(handle, l.slistAppend, "curl_slist_append") &&
                     find(handle, l.slistFreeAll, "curl_slist_free_all");
        return l;
    }();
    return lib;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const Library& l = library();
    return l.complete ? l.globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const Library& l = library();
    return l.complete ? l.easyInit() : nullptr;
}

void curl_easy_cleanup(CURL* curl) {
    if (const Library& l = library(); l.complete)
        l.easyCleanup(curl);
}

// The one value after the option is read as the option's kind says (as libcurl reads it): a long,
// an object or function pointer, or a curl_off_t.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    const Library& l = library();
    if (!l.complete)
        return CURLE_FAILED_INIT;
    std::va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = l.easySetopt(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_OFF_T || option >= CURLOPTTYPE_BLOB)
        result = l.easySetopt(curl, option, va_arg(args, void*));
    else
        result = l.easySetopt(curl, option, va_arg(args, curl_off_t));
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* curl) {
    const Library& l = library();
    return l.complete ? l.easyPerform(curl) : CURLE_FAILED_INIT;
}

// Every information is given a pointer to receive it.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    const Library& l = library();
    if (!l.complete)
        return CURLE_FAILED_INIT;
    std::va_list args;
    va_start(args, info);
    const CURLcode result = l.easyGetinfo(curl, info, va_arg(args, void*));
    va_end(args);
    return result;
}

const char* curl_easy_strerror(CURLcode code) {
    const Library& l = library();
    return l.complete ? l.easyStrerror(code) : "libcurl (libcurl.so.4) cannot be loaded";
}

CURLM* curl_multi_init() {
    const Library& l = library();
    return l.complete ? l.multiInit() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    const Library& l = library();
    return l.complete ? l.multiCleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
    const Library& l = library();
    return l.complete ? l.multiAdd(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
    const Library& l = library();
    return l.complete ? l.multiRemove(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    const Library& l = library();
    return l.complete ? l.multiPerform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    const Library& l = library();
    return l.complete ? l.multiInfoRead(multi, queued) : nullptr;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int extraCount, int timeoutMs,
                          int* ready) {
    const Library& l = library();
    return l.complete ? l.multiPoll(multi, extra, extraCount, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_timeout(CURLM* multi, long* timeoutMs) {
    const Library& l = library();
    return l.complete ? l.multiTimeout(multi, timeoutMs) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    const Library& l = library();
    return l.complete ? l.multiWakeup(multi) : CURLM_BAD_HANDLE;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    const Library& l = library();
    return l.complete ? l.slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
    if (const Library& l = library(); l.complete)
        l.slistFreeAll(list);
}

} // extern "C"
