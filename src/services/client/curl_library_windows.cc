#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/os/files.h"
#include "services/client/curl_library.h"

namespace sedgeway {

std::string LoadCurl(const CurlAPI** api) {
  static std::once_flag once;
  static CurlAPI loaded;
  static std::string failure;
  std::call_once(once, [] {
    // Linked in: there is nothing to load, only to initialise.
    loaded = CurlAPI{
        .global_init = curl_global_init,
        .easy_init = curl_easy_init,
        .easy_cleanup = curl_easy_cleanup,
        .easy_setopt = curl_easy_setopt,
        .easy_getinfo = curl_easy_getinfo,
        .easy_pause = curl_easy_pause,
        .easy_strerror = curl_easy_strerror,
        .multi_init = curl_multi_init,
        .multi_cleanup = curl_multi_cleanup,
        .multi_add_handle = curl_multi_add_handle,
        .multi_remove_handle = curl_multi_remove_handle,
        .multi_perform = curl_multi_perform,
        .multi_poll = curl_multi_poll,
        .multi_wakeup = curl_multi_wakeup,
        .multi_info_read = curl_multi_info_read,
        .multi_strerror = curl_multi_strerror,
        .slist_append = curl_slist_append,
        .slist_free_all = curl_slist_free_all,
    };
    if (CURLcode rc = loaded.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      failure = std::string("cannot initialise libcurl: ") + loaded.easy_strerror(rc);
    }
  });
  *api = failure.empty() ? &loaded : nullptr;
  return failure;
}

namespace {

constexpr std::string_view kBeginCertificate = "-----BEGIN CERTIFICATE-----";

constexpr size_t kMaxPEMBytes = size_t{16} << 20;  // bundles are well under 1 MiB

// The content of a regular file of at most kMaxPEMBytes; nullopt for
// anything else.
std::optional<std::string> ReadPEMFile(const std::string& path) {
  std::string text, reason;
  if (ReadRegularFile(path, kMaxPEMBytes + 1, &text, &reason) != FileRead::kRead ||
      text.size() > kMaxPEMBytes) {
    return std::nullopt;
  }
  return text;
}

// The PEM text of the files in `dir` that hold certificates, one after the
// other, in the folder's order; files that cannot be read, and other files,
// are passed over as OpenSSL passes them over in a CAPATH folder.
std::string CertificatesOfFolder(const std::string& dir) {
  std::string pem;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(PathFromUTF8(dir), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::optional<std::string> text = ReadPEMFile(UTF8FromPath(it->path()));
    if (!text || text->find(kBeginCertificate) == std::string::npos) continue;
    pem += *text;
    if (!pem.empty() && pem.back() != '\n') pem.push_back('\n');
  }
  return pem;
}

}  // namespace

CURLcode SetCertificateAuthorities(const CurlAPI& api, CURL* easy, const std::string& ca_file,
                                   const std::string& ca_dir) {
  // Schannel also asks whether each certificate of the chain was revoked,
  // and by default fails when nobody can say: private authorities (a
  // TLS-inspecting proxy, a self-hosted endpoint) often publish no
  // revocation list. Refuse what is known to be revoked; go on where no
  // answer can be had.
  CURLcode rc = api.easy_setopt(easy, CURLOPT_SSL_OPTIONS, long{CURLSSLOPT_REVOKE_BEST_EFFORT});
  if (rc == CURLE_OK) {
    rc = api.easy_setopt(easy, CURLOPT_PROXY_SSL_OPTIONS, long{CURLSSLOPT_REVOKE_BEST_EFFORT});
  }
  if (rc != CURLE_OK) return rc;
  if (ca_dir.empty()) {
    if (!ca_file.empty()) {
      rc = api.easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
      if (rc == CURLE_OK) rc = api.easy_setopt(easy, CURLOPT_PROXY_CAINFO, ca_file.c_str());
    }
    return rc;
  }
  std::string pem = CertificatesOfFolder(ca_dir);
  if (!ca_file.empty()) {
    const std::optional<std::string> text = ReadPEMFile(ca_file);
    // A file that cannot be read is left to curl to report, as without a folder.
    if (!text) return api.easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
    pem += *text;
  }
  // A folder without certificates adds none: the system's store stays.
  if (pem.empty()) return CURLE_OK;
  // curl keeps its own copy of the text.
  curl_blob blob{.data = pem.data(), .len = pem.size(), .flags = CURL_BLOB_COPY};
  rc = api.easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  if (rc == CURLE_OK) rc = api.easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &blob);
  return rc;
}

}  // namespace sedgeway
