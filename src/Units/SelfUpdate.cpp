// The launcher's replacement of itself: fetch and verify the new copy, then hand over to "update.bat",
// which the batch interpreter beside the launcher runs after this process has ended.

#include <cstring>
#include <vector>

#include "Units/DownloaderThread.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/os/Spawn.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Paths.h"
#include "Units/TransferState.h"  // last: its names are short

namespace {

// The self path is written into the script's lines and names the program the script starts. A path
// that could reach outside the launcher folder (absolute, a drive colon, a ".." step) or change what a
// line means to a batch interpreter (quote, variable, escape, command separators, redirections,
// control characters) is not ours to hand over.
bool isScriptSafePath(const String& path) {
  if (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) return false;
  size_t componentStart = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'\\' || path[i] == u'/') {
      if (path.compare(componentStart, i - componentStart, u"..") == 0) return false;
      componentStart = i + 1;
      continue;
    }
    const char16_t ch = path[i];
    if (ch < 0x20 || ch == 0x7F || String(u":\"%^&|<>").find(ch) != String::npos) return false;
  }
  return true;
}

// The script is written as "update.bat" beside the launcher and run by the interpreter "cmd" there:
// a new copy under either name would be overwritten by the script, or replace the interpreter, and
// the script would delete the launcher with nothing left to start. Any letter case names the same
// file to a launcher that matches names as Windows does.
bool namesScriptOrInterpreter(const String& path) {
  String name = ExtractFileName(path);
  for (char16_t& ch : name)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  return name == u"update.bat" || name == u"cmd";
}

// Closes what the writer left open, reports text and status text 3.
int failure(TDownloaderThread* thread, const String& text) {
  // Also ends the decompressor that a refused reply left started for a retry that never comes here.
  abandonFileData(thread);
  MessageBoxW(nullptr, text, u"Unable to download...", MB_OK | MB_ICONERROR);
  thread->ShowStatus(3);
  thread->current = nullptr;
  return -1;
}

// The base address followed by the escaped ANSI bytes of the path with "/" for "\" and ".bz2"; the
// escaping turns "/" into "%2F", which stays.
AnsiString selfUrl(const String& base, const String& path) {
  String name = path;
  for (char16_t& ch : name)
    if (ch == u'\\') ch = u'/';
  const AnsiString bytes = StringToAnsi(name + u".bz2");
  char* escaped = curl_easy_escape(curlHandle, bytes.data(), static_cast<int>(bytes.size()));
  if (!escaped) throw EOutOfMemory(u"Out of memory");
  const AnsiString url = StringToAnsi(base + AnsiToString(escaped));
  curl_free(escaped);
  return url;
}

// UTF-8 without a byte-order mark, CR LF after every line; a failure to create or write it raises.
void saveScript(const String& path, const std::vector<String>& lines) {
  AnsiString bytes;
  for (const String& line : lines) bytes += StringToUtf8(line) + "\r\n";
  const HANDLE out = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) throw EFCreateError(u"Cannot create file \"" + path + u"\"");
  DWORD written = 0;
  const bool ok = WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(out);
  if (!ok || written != bytes.size()) throw EWriteError(u"Stream write error");
}

}  // namespace

int selfUpdate(TDownloaderThread* thread, File self) {
  const String launcherFile = ApplicationExeName();
  const String launcherFolder = ExtractFilePath(launcherFile);
  const String launcherName = ExtractFileName(launcherFile);

  uint8_t digest[16];
  if (md5File(launcherFile, digest) && std::memcmp(digest, self.hash, sizeof digest) == 0) return 0;
  if (!isScriptSafePath(self.path) || namesScriptOrInterpreter(self.path)) return failure(thread, self.path);

  thread->ShowStatus(4, self.path);
  std::vector<File> fetch{self, File()};
  thread->current = &fetch[0];
  thread->total = self.size;

  const DownloadSettings& s = thread->downloadSettings;
  thread->url = selfUrl(s.base, self.path);
  curl_easy_setopt(curlHandle, CURLOPT_URL, thread->url.c_str());
  curl_easy_setopt(curlHandle, CURLOPT_WRITEDATA, thread);
  curl_easy_setopt(curlHandle, CURLOPT_WRITEFUNCTION, onFileData);
  if (s.noVerifyPeer) curl_easy_setopt(curlHandle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (s.noVerifyHost) curl_easy_setopt(curlHandle, CURLOPT_SSL_VERIFYHOST, 0L);
  applyTransferLimits(curlHandle);

  QueryPerformanceCounter(&thread->mark);
  CURLcode result = curl_easy_perform(curlHandle);
  if (!finishFileData(result) || result != CURLE_OK) return failure(thread, thread->current->path);

  // The copy on disk is what the script will start: it must be the one the list describes.
  const String newCopy = self.path == launcherName ? self.path + u".new" : self.path;
  if (!md5File(launcherFolder + newCopy, digest) || std::memcmp(digest, self.hash, sizeof digest) != 0)
    return failure(thread, self.path);
  thread->current = nullptr;
  curl_easy_cleanup(curlHandle);
  curlHandle = nullptr;

  const String q = u"\"";
  std::vector<String> lines{
      u"@echo off",
      u"chcp 65001",
      u"taskkill /PID " + IntToStr(GetCurrentProcessId()),
      u"ping 127.0.0.1 -n 3 > nul",
      u"del " + q + launcherName + q,
  };
  if (FileExists(launcherFolder + self.path + u".new"))
    lines.push_back(u"ren " + q + self.path + u".new" + q + u" " + q + self.path + q);
  lines.push_back(u"start " + q + q + u" " + q + self.path + q);
  lines.push_back(u"del update.bat");
  const String script = launcherFolder + u"update.bat";
  saveScript(script, lines);

  // Hidden and detached; whether it started is not ours to know: the next start would try again.
  StartDetachedProcess(launcherFolder + u"cmd", {script}, launcherFolder);
  TThread::Queue(nullptr, [] { applicationTerminate(); });
  return 1;
}
