// The requests of the download phase: big entries one GET each, the others in batched POSTs to
// "download.php", every reply streamed through onFileData.

#include <cstring>
#include <set>

#include "Units/DownloaderThread.h"
#include "platform/os/Clock.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Paths.h"
#include "Units/TransferState.h"  // last: its names are short

namespace {

AnsiString replaceAll(const AnsiString& text, std::string_view from, std::string_view to) {
  AnsiString result;
  result.reserve(text.size());
  size_t start = 0;
  for (size_t at = text.find(from); at != AnsiString::npos; at = text.find(from, start)) {
    result.append(text, start, at - start);
    result.append(to);
    start = at + from.size();
  }
  result.append(text, start, AnsiString::npos);
  return result;
}

// Where the writer must stand after a reply that answered everything up to and including entry:
// the next entry with something to fetch, or the sentinel.
const File* entryAfter(const File* entry) {
  ++entry;
  while (entry->size == 0 && !entry->path.empty()) ++entry;
  return entry;
}

// The two verification options as the flags say, and the time limits of every request.
void applyVerification(CURL* handle, const DownloadSettings& s) {
  if (s.noVerifyPeer) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (s.noVerifyHost) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  applyTransferLimits(handle);
}

}  // namespace

bool makeDirectories(const std::vector<File>& entries) {
  std::set<String> dirs;  // code-unit order: every folder after its parents
  for (const File& entry : entries) {
    const String dir = ExtractFilePath(entry.path);
    for (size_t k = 0; k < dir.size(); ++k)
      if (dir[k] == u'\\' || dir[k] == u'/') dirs.insert(dir.substr(0, k));
  }
  for (const String& dir : dirs) {
    if (DirectoryExists(dir)) continue;
    if (!CreateDirectoryW(dir, nullptr)) {
      MessageBoxW(nullptr, dir, IntToStr(GetLastError()), MB_OK);
      return false;
    }
  }
  return true;
}

AnsiString compressText(const char* source, unsigned sourceLen, int blockSize100k, int verbosity,
                        int workFactor) {
  unsigned destLen = static_cast<unsigned>(static_cast<double>(sourceLen) * 1.01 + 1.0) + 600;
  AnsiString dest(destLen, '\0');
  const int result = BZ2_bzBuffToBuffCompress(dest.data(), &destLen, const_cast<char*>(source), sourceLen,
                                              blockSize100k, verbosity, workFactor);
  LAUNCHER_ASSERT(result == BZ_OK);
  dest.resize(destLen);
  return dest;
}

bool TDownloaderThread::downloadPhase(std::vector<File>& entries) {
  const DownloadSettings& s = downloadSettings;
  // The entry being written when a request failed keeps the file it had.
  auto closeOutput = [this] { abandonFileData(this); };

  if (!makeDirectories(entries)) {
    ShowStatus(3);
    return false;
  }
  if (entries.empty()) {
    ShowStatus(7);
    return true;
  }
  const String gameFolder = ExtractFilePath(ExtractFilePath(ApplicationExeName()) + s.gamePath);
  if (!ForceDirectories(gameFolder)) MessageBoxW(nullptr, u"Nie utworzono dla run_custom", u"", MB_OK | MB_ICONERROR);
  if (taskbar && *taskbar) Synchronize([this] { (*taskbar)->SetProgressState(mainFormHandle(), TBPF_NORMAL); });

  current = entries.data();
  received = 0;
  fields.SetTotalPosition(0).SetTotalMax(total);
  Synchronize([this] { ApplyFields(); });
  QueryPerformanceCounter(&mark);

  // A reply that ends before the entry's stream is complete, or runs into the next entry, is a
  // failed request: the loop would otherwise ask for the same entry forever.
  while (current->size > bigFileLimit) {
    File* const entry = current;
    CURL* handle = curl_easy_init();
    if (!handle) {
      closeOutput();
      MessageBoxW(nullptr, entry->path, u"Unable to download...", MB_OK | MB_ICONERROR);
      ShowStatus(3);
      return false;
    }
    String path = entry->path;
    for (char16_t& ch : path)
      if (ch == u'\\') ch = u'/';
    const char* utf8 = wideToUtf8(path);
    char* escaped = curl_easy_escape(handle, utf8, static_cast<int>(std::strlen(utf8)));
    AnsiString address = StringToAnsi(s.base) + (escaped ? escaped : "") + ".bz2";
    curl_free(escaped);
    url = replaceAll(address, "%2F", "/");
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onFileData);
    applyVerification(handle, s);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    CURLcode result = curl_easy_perform(handle);
    const bool written = finishFileData(result);
    curl_easy_cleanup(handle);
    if (result == CURLE_OK && written && current == entryAfter(entry)) continue;
    closeOutput();
    MessageBoxW(nullptr, entry->path, u"Unable to download...", MB_OK | MB_ICONERROR);
    ShowStatus(3);
    return false;
  }

  AnsiString nameList;
  AnsiString postBody;
  url = StringToAnsi(s.base + u"download.php");
  curl_easy_reset(curlHandle);
  curl_easy_setopt(curlHandle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curlHandle, CURLOPT_WRITEFUNCTION, onFileData);
  applyVerification(curlHandle, s);
  curl_easy_setopt(curlHandle, CURLOPT_POST, 1L);
  curl_easy_setopt(curlHandle, CURLOPT_URL, url.c_str());

  String retriedPath;
  const ptrdiff_t count = static_cast<ptrdiff_t>(entries.size());
  uint32_t batchSum = 0;
  bool batchFailed = false;
  for (ptrdiff_t i = current - entries.data(); i < count - 1; ++i) {
    batchSum += static_cast<uint32_t>(entries[i].size);
    nameList += wideToUtf8(entries[i].path);
    nameList += ".bz2*";
    if (batchSum <= batchLimit && i != count - 2) continue;

    nameList.pop_back();
    const AnsiString compressed = compressText(nameList.data(), static_cast<unsigned>(nameList.size()), 9, 0, 0);
    char* escaped = curl_escape(compressed.data(), static_cast<int>(compressed.size()));
    postBody = AnsiString("files=") + escaped;
    curl_free(escaped);
    curl_easy_setopt(curlHandle, CURLOPT_POSTFIELDS, postBody.c_str());
    expectBatchReply();
    CURLcode result = curl_easy_perform(curlHandle);
    const bool written = finishFileData(result);
    batchSum = 0;
    nameList.clear();
    if (!written) {
      batchFailed = true;
      break;
    }
    if (result != CURLE_OK) {
      if (lastBzError == BZ_DATA_ERROR_MAGIC && current->path != retriedPath) {
        retriedPath = current->path;
        i = (current - entries.data()) - 1;
        continue;
      }
      batchFailed = true;
      break;
    }
    if (current != entryAfter(&entries[i])) {
      batchFailed = true;
      break;
    }
  }

  if (batchFailed) {
    closeOutput();
    if (serverText.compare(0, 7, u"Missing") == 0)
      serverText = serverText.size() > 12 ? serverText.substr(8, serverText.size() - 12) : String();
    MessageBoxW(nullptr, serverText + u"\n" + listString(s.lang, 17), u"Unable to download...",
                MB_OK | MB_ICONERROR);
    ShowStatus(3);
    return false;
  }
  // A file that arrived with the wrong digest was written anyway: the pass did not succeed.
  ShowStatus(hashMismatch ? 3 : 6);
  return true;
}
