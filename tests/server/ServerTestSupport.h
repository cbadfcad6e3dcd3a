#pragma once
// What the server's own tests share: a temporary root folder and a small libcurl client.

#include "server/Fixtures.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

// A fresh folder per test: "root" is served, files beside it are outside the server's reach.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "server-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    std::filesystem::create_directory(Root());
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  std::filesystem::path Base() const { return base_; }
  std::filesystem::path Root() const { return base_ / "root"; }

 private:
  std::filesystem::path base_;
};

// Bytes that no compressor shrinks, so streams span several of the server's read blocks.
inline std::string RandomBytes(std::size_t count, unsigned seed = 1) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& ch : bytes) ch = static_cast<char>(generator() & 0xFF);
  return bytes;
}

struct FetchOptions {
  std::optional<std::string> postFields;  // a POST with this body, as the launcher sends batches
  std::string caInfo;                     // certificate to trust for HTTPS
  bool pathAsIs = false;                  // send "/../" as written instead of resolving it
  long timeoutMs = 0;                     // above 0: give up after this long instead of 30 s
};

struct FetchResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
  curl_off_t contentLength = -1;  // -1 when the reply announced none
};

inline FetchResult Fetch(const std::string& url, const FetchOptions& options = {}) {
  FetchResult result;
  CURL* curl = curl_easy_init();
  auto append = +[](char* data, size_t size, size_t count, void* out) -> size_t {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  };
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  if (options.postFields) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.postFields->c_str());
  if (!options.caInfo.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caInfo.c_str());
  if (options.pathAsIs) curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  if (options.timeoutMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
  result.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &result.contentLength);
  curl_easy_cleanup(curl);
  return result;
}

inline FetchResult Post(const std::string& url, const std::string& body) {
  FetchOptions options;
  options.postFields = body;
  return Fetch(url, options);
}

inline FetchResult FetchTrusting(const std::string& url, const std::filesystem::path& certificate) {
  FetchOptions options;
  options.caInfo = certificate.string();
  return Fetch(url, options);
}

// The body of a batch request exactly as the launcher builds it: "files=" and the escaped bzip2 list.
inline std::string BatchBody(const std::string& nameList) {
  std::string packed = Bz2(nameList);
  char* escaped = curl_escape(packed.data(), static_cast<int>(packed.size()));
  std::string body = std::string("files=") + escaped;
  curl_free(escaped);
  return body;
}
