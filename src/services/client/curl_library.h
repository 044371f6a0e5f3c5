#ifndef SEDGEWAY_SERVICES_CLIENT_CURL_LIBRARY_H_
#define SEDGEWAY_SERVICES_CLIENT_CURL_LIBRARY_H_

// libcurl as the transport reaches it. On POSIX systems the shared library is
// loaded at run time, when a request is about to be sent, so that commands
// that send nothing do not pay for loading it; on Windows libcurl (with
// Schannel, built with CURL_STATICLIB) is linked into the program itself.

#include <curl/curl.h>

#include <string>

namespace sedgeway {

// The few libcurl entry points used.
struct CurlAPI {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_pause)(CURL*, int bitmask);
  const char* (*easy_strerror)(CURLcode);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int* running);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int timeout_ms, int* numfds);
  CURLMcode (*multi_wakeup)(CURLM*);
  CURLMsg* (*multi_info_read)(CURLM*, int* queued);
  const char* (*multi_strerror)(CURLMcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// Makes libcurl ready once per process (loading it where it is loaded at run
// time, then curl_global_init); *api stays valid for the rest of the process
// (the library is never unloaded). Returns the reason, with *api null, when
// it cannot: "cannot load libcurl: ..." or "cannot initialise libcurl: ...".
std::string LoadCurl(const CurlAPI** api);

// Adds the certificate authorities that SSL_CERT_FILE (`ca_file`, a PEM
// file) and SSL_CERT_DIR (`ca_dir`, a folder of PEM files) name, when not
// empty, for the server and for an HTTPS proxy alike. POSIX (OpenSSL):
// CURLOPT_CAINFO and CURLOPT_CAPATH. Windows (Schannel, which has no
// CAPATH): the file alone as CURLOPT_CAINFO; with a folder, the certificates
// of every file in it, and of the file, as one CURLOPT_CAINFO_BLOB. As with
// CAINFO, the certificates given then take the place of the system's store.
// Windows also checks revocation where an answer can be had (best effort).
// The first failing option's code.
CURLcode SetCertificateAuthorities(const CurlAPI& api, CURL* easy, const std::string& ca_file,
                                   const std::string& ca_dir);

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_CURL_LIBRARY_H_
