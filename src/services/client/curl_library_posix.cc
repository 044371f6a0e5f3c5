/*
 * Binds libcurl's functions by name into a table that callers reach through a pointer, and passes
 * certificate locations to a handle through that same table. The outcome of the one binding
 * attempt, table or failure text, stays in statics, so later callers get the same failure again
 * instead of a new attempt.
 */
#include <dlfcn.h>

#include <mutex>
#include <type_traits>

#include "services/client/curl_library.h"

namespace sedgeway {

std::string LoadCurl(const CurlAPI** api) {
  static std::once_flag once;
  static CurlAPI loaded;
  static std::string failure;
  std::call_once(once, [] {
    void* lib = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = dlerror();
      failure = std::string("cannot load libcurl: ") + (why ? why : "unknown error");
      return;
    }
    bool ok = true;
    // Only the first missing name is reported, since later misses find ok already false. Binding
    // still goes on and leaves null entries, but a table with a failure recorded is not handed
    // out.
    auto bind = [&](auto& fn, const char* name) {
      void* sym = dlsym(lib, name);
      if (sym == nullptr) {
        if (ok) failure = std::string("cannot load libcurl: missing ") + name;
        ok = false;
      }
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
    };
    bind(loaded.global_init, "curl_global_init");
    bind(loaded.easy_init, "curl_easy_init");
    bind(loaded.easy_cleanup, "curl_easy_cleanup");
    bind(loaded.easy_setopt, "curl_easy_setopt");
    bind(loaded.easy_getinfo, "curl_easy_getinfo");
    bind(loaded.easy_pause, "curl_easy_pause");
    bind(loaded.easy_strerror, "curl_easy_strerror");
    bind(loaded.multi_init, "curl_multi_init");
    bind(loaded.multi_cleanup, "curl_multi_cleanup");
    bind(loaded.multi_add_handle, "curl_multi_add_handle");
    bind(loaded.multi_remove_handle, "curl_multi_remove_handle");
    bind(loaded.multi_perform, "curl_multi_perform");
    bind(loaded.multi_poll, "curl_multi_poll");
    bind(loaded.multi_wakeup, "curl_multi_wakeup");
    bind(loaded.multi_info_read, "curl_multi_info_read");
    bind(loaded.multi_strerror, "curl_multi_strerror");
    bind(loaded.slist_append, "curl_slist_append");
    bind(loaded.slist_free_all, "curl_slist_free_all");
    // global_init itself may be null here, so the table must be complete before the first call
    // through it.
    if (!ok) return;
    if (CURLcode rc = loaded.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      failure = std::string("cannot initialise libcurl: ") + loaded.easy_strerror(rc);
    }
  });
  *api = failure.empty() ? &loaded : nullptr;
  return failure;
}

CURLcode SetCertificateAuthorities(const CurlAPI& api, CURL* easy, const std::string& ca_file,
                                   const std::string& ca_dir) {
  CURLcode rc = CURLE_OK;
  // Once an option fails, rc keeps its code and the later ones are skipped: if CURLOPT_CAINFO is
  // refused, neither the proxy's file nor the folder is set.
  auto set = [&](CURLoption opt, const std::string& value) {
    if (rc == CURLE_OK) rc = api.easy_setopt(easy, opt, value.c_str());
  };
  if (!ca_file.empty()) {
    set(CURLOPT_CAINFO, ca_file);
    set(CURLOPT_PROXY_CAINFO, ca_file);
  }
  if (!ca_dir.empty()) {
    set(CURLOPT_CAPATH, ca_dir);
    set(CURLOPT_PROXY_CAPATH, ca_dir);
  }
  return rc;
}

}  // namespace sedgeway
