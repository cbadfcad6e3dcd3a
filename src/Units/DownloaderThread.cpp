/*
 * Runs one update pass and carries its progress to the window. Execute downloads the list, lets
 * selfUpdate act first, has checkPhase reduce the list to what must be fetched, moves the big
 * entries to the front and calls downloadPhase. The newest timestamp is stored only when that
 * succeeds without a digest mismatch. Worker code puts display values into fields, and Synchronize
 * runs ApplyFields on the main thread while the worker waits. The curl handle, the decompressor
 * state and the server text are globals, so two passes cannot run side by side.
 */
#include "Units/DownloaderThread.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "platform/forms/Label.h"
#include "platform/os/Clock.h"
#include "platform/os/ExceptionDisplay.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/Paths.h"
#include "Units/TransferState.h"  // last: its names are short

// Execute creates it for the list request, and downloadPhase resets it and uses it again for the
// batched POSTs. Big entries get handles of their own. endOfPass frees it and sets it back to
// null.
CURL* curlHandle = nullptr;
MD5_CTX c;
bz_stream strm;
// Shown in the box when a batch fails. If it starts with "Missing", downloadPhase first cuts 8
// characters from the front and 4 from the end, which leaves nothing of a text of 12 or fewer.
String serverText;

namespace {

HWND noMainForm() { return nullptr; }
[[noreturn]] void closeByExit() { ExitProcess(0); }

}  // namespace

HWND (*mainFormHandle)() = noMainForm;
void (*mainFormClose)() = closeByExit;
void (*applicationTerminate)() = closeByExit;

DownloadSettings::DownloadSettings(const String& base_, const String& gamePath_, bool fullCheck_,
                                   TLabel* lblStatus_, TLabel* downloadStatus_, TLabel* speedStatus_,
                                   TALProgressBar* file_progress_, TALProgressBar* total_progress_,
                                   TImgBtn* StartBtn_, TImgBtn* FullCheckBtn_, TStringList* lang_,
                                   bool noVerifyPeer_, bool noVerifyHost_)
    : base(base_), gamePath(gamePath_), fullCheck(fullCheck_), lblStatus(lblStatus_),
      downloadStatus(downloadStatus_), speedStatus(speedStatus_), file_progress(file_progress_),
      total_progress(total_progress_), StartBtn(StartBtn_), FullCheckBtn(FullCheckBtn_), lang(lang_),
      noVerifyPeer(noVerifyPeer_), noVerifyHost(noVerifyHost_) {}

// Setting a value twice before ApplyFields runs shows only the later one. The flag, not a
// comparison of values, decides whether the control is touched.
Fields& Fields::SetFilePosition(int64_t v) {
  filePosition = v;
  filePositionDirty = true;
  return *this;
}
Fields& Fields::SetFileMax(int64_t v) {
  fileMax = v;
  fileMaxDirty = true;
  return *this;
}
Fields& Fields::SetTotalPosition(int64_t v) {
  totalPosition = v;
  totalPositionDirty = true;
  return *this;
}
Fields& Fields::SetTotalMax(int64_t v) {
  totalMax = v;
  totalMaxDirty = true;
  return *this;
}
Fields& Fields::SetStatusText(String v) {
  statusText = std::move(v);
  statusTextDirty = true;
  return *this;
}
Fields& Fields::SetDownloadText(String v) {
  downloadText = std::move(v);
  downloadTextDirty = true;
  return *this;
}
Fields& Fields::SetSpeedText(String v) {
  speedText = std::move(v);
  speedTextDirty = true;
  return *this;
}

String listString(TStringList* list, int i) { return list->Strings(i); }

namespace {

// A limit from the environment when it is whole seconds from 1 up to the shipped one: a variable can
// shorten a guard for a test and never switch it off.
long shortenedLimit(const char* name, long shipped) {
  const char* text = std::getenv(name);
  if (!text || !*text) return shipped;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good value.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // The check on end rejects trailing text. With 15 shipped, "5" gives 5, while "0", "20" and "5s"
  // all give 15.
  if (errno != 0 || *end != '\0' || value < 1 || value > shipped) return shipped;
  return value;
}

}  // namespace

// curl_easy_reset drops these options, so a handle that has been reset needs this call again
// before its next request.
void applyTransferLimits(CURL* handle) {
  static const long connectSeconds = shortenedLimit("LAUNCHER_CONNECT_TIMEOUT", connectTimeLimit);
  static const long stallSeconds = shortenedLimit("LAUNCHER_STALL_TIMEOUT", stallTimeLimit);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallSeconds);
}

AnsiString speedString(double speed) {
  if (speed < 1000) return FormatAnsi("%.0f B/s", speed);
  if (speed < 1000000) return FormatAnsi("%.0f KB/s", speed * 0.001);
  return FormatAnsi("%.1f MB/s", speed * 1e-6);
}

TDownloaderThread::TDownloaderThread(bool CreateSuspended, const DownloadSettings& settings,
                                     ITaskbarList3** taskbar_, double* storedTimestamp_)
    : TThread(CreateSuspended), downloadSettings(settings), taskbar(taskbar_),
      storedTimestamp(storedTimestamp_) {
  const String& base = downloadSettings.base;
  // The slash is required because "files.xml", "download.php" and the entry paths are appended to
  // the base directly.
  if (base.empty() || base.back() != u'/') {
    MessageBoxW(nullptr, u"Address is not ending with \"/\"! (Did you use Brisgen?)", u"Error",
                MB_OK | MB_ICONERROR);
    ExitProcess(1);
  }
  LAUNCHER_ASSERT(curl_global_init(CURL_GLOBAL_DEFAULT) == 0);
  QueryPerformanceFrequency(&freq);
  // Null allocators make libbz2 use malloc and free. They must be set before a decompressor is
  // initialised on this stream.
  strm.bzalloc = nullptr;
  strm.bzfree = nullptr;
  strm.opaque = nullptr;
  if (!CreateSuspended) AfterConstruction();
}

TDownloaderThread::~TDownloaderThread() {
  Terminate();
  try {
    // Execute uses this object's members until it returns, so they may not be destroyed before the
    // wait ends. The same holds for curl_global_cleanup below, which must not run while a request
    // is in progress.
    WaitFor();
  } catch (...) {
    // Another thread's queued call that failed while we waited: a destructor has nowhere to send
    // it, and letting it out would end the launcher.
  }
  curl_global_cleanup();
}

// The worker fills the record and then waits in Synchronize until this has run, so the two threads
// take turns on it without a lock. Clearing each flag keeps the next call from setting unchanged
// controls again.
void TDownloaderThread::ApplyFields() {
  const DownloadSettings& s = downloadSettings;
  if (fields.filePositionDirty) {
    s.file_progress->SetPosition(fields.filePosition);
    fields.filePositionDirty = false;
  }
  if (fields.fileMaxDirty) {
    s.file_progress->SetMax(fields.fileMax);
    fields.fileMaxDirty = false;
  }
  if (fields.totalPositionDirty) {
    showTotalPosition(fields.totalPosition);
    fields.totalPositionDirty = false;
  }
  if (fields.totalMaxDirty) {
    s.total_progress->SetMax(fields.totalMax);
    fields.totalMaxDirty = false;
  }
  if (fields.statusTextDirty) {
    s.lblStatus->SetCaption(fields.statusText);
    fields.statusTextDirty = false;
  }
  if (fields.downloadTextDirty) {
    s.downloadStatus->SetCaption(fields.downloadText);
    fields.downloadTextDirty = false;
  }
  if (fields.speedTextDirty) {
    s.speedStatus->SetCaption(fields.speedText);
    fields.speedTextDirty = false;
  }
}

void TDownloaderThread::showTotalPosition(int64_t position) {
  const DownloadSettings& s = downloadSettings;
  s.total_progress->SetPosition(position);
  // Both the pointer and the interface it points to may be null, and then only the bar moves.
  // Position and Max are read back from the bar, so the taskbar shows what the bar holds.
  if (taskbar && *taskbar)
    (*taskbar)->SetProgressValue(mainFormHandle(), static_cast<uint64_t>(s.total_progress->Position),
                                 static_cast<uint64_t>(s.total_progress->Max));
}

void TDownloaderThread::ShowTotal(int64_t position, const String& amountText) {
  showTotalPosition(position);
  downloadSettings.downloadStatus->SetCaption(amountText);
}

void TDownloaderThread::UpdateButtons() {
  downloadSettings.StartBtn->SetEnabled(finished);
  downloadSettings.FullCheckBtn->SetEnabled(finished);
}

void TDownloaderThread::ShowStatus(int n) {
  fields.SetStatusText(listString(downloadSettings.lang, n));
  // Tag and caption change in the same main-thread step, so no other main-thread code sees the new
  // tag beside the old text.
  Synchronize([this, n] {
    downloadSettings.lblStatus->SetTag(n);
    ApplyFields();
  });
}

void TDownloaderThread::ShowStatus(int n, const String& path) {
  fields.SetStatusText(listString(downloadSettings.lang, n) + path);
  Synchronize([this, n] {
    downloadSettings.lblStatus->SetTag(-n);
    ApplyFields();
  });
}

namespace {

// Whether line holds name anywhere, letters compared without regard to case: header names are
// case-insensitive, and HTTP/2 sends them in lower case.
bool containsIgnoringCase(std::string_view line, std::string_view name) {
  // Written out for ASCII only, so the result does not depend on the locale, and a negative char
  // is not passed to tolower.
  const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  // The bound adds instead of subtracting because the sizes are unsigned: for a line shorter than
  // the name, a difference would wrap round to a huge count. A 20-character line and a
  // 15-character name give starts 0 to 5.
  for (size_t at = 0; at + name.size() <= line.size(); ++at) {
    size_t i = 0;
    while (i < name.size() && lower(line[at + i]) == lower(name[i])) ++i;
    if (i == name.size()) return true;
  }
  return false;
}

}  // namespace

// libcurl calls this on the worker during curl_easy_perform, once per header line, so the bars can
// be changed only through Synchronize. A line without a readable length changes nothing.
size_t onHeader(char* buffer, size_t size, size_t count, void* thread) {
  auto* self = static_cast<TDownloaderThread*>(thread);
  const size_t length = size * count;
  try {
    const std::string_view line(buffer, length);
    if (containsIgnoringCase(line, "Content-Length:")) {
      // The copy supplies the terminating zero that sscanf needs and libcurl's buffer lacks.
      // "Content-Length: 1234" leaves " 1234", and the leading space is skipped.
      const std::string afterColon(line.substr(line.find(':') + 1));
      int64_t announced = 0;
      if (std::sscanf(afterColon.c_str(), "%" SCNd64, &announced) == 1) {
        self->fields.SetFilePosition(0).SetFileMax(announced).SetTotalPosition(0).SetTotalMax(announced);
        self->Synchronize([self] { self->ApplyFields(); });
      }
    }
  } catch (...) {
    // An exception must not pass through libcurl's C code. A return value other than length makes
    // the transfer fail, and Execute then reports it like any failed list request.
    return 0;
  }
  return length;
}

size_t onListData(char* buffer, size_t size, size_t count, void* thread) {
  auto* self = static_cast<TDownloaderThread*>(thread);
  const size_t length = size * count;
  try {
    self->listStream->WriteBuffer(buffer, static_cast<int64_t>(length));
    const int64_t bytes = self->listStream->Size();
    // onHeader set this maximum from the announced length, so 1500000 bytes out of 3000000 read
    // "1.5 MB of 3.0 MB". Without such a header the bar's earlier maximum is used.
    const double max = static_cast<double>(self->downloadSettings.total_progress->Max);
    self->fields.SetDownloadText(
        AnsiToString(FormatAnsi("%.1lf MB of %.1f MB", static_cast<double>(bytes) * 1e-6, max * 1e-6)));
    self->fields.SetFilePosition(bytes).SetTotalPosition(bytes);
    QueryPerformanceCounter(&self->now);
    // Counted from mark, set just before the request, so the speed is the average of the whole
    // transfer: 2000000 bytes after 4 seconds show "500 KB/s".
    const double seconds =
        static_cast<double>(self->now - self->mark) / static_cast<double>(self->freq);
    self->fields.SetSpeedText(AnsiToString(speedString(static_cast<double>(bytes) / seconds)));
    self->Synchronize([self] { self->ApplyFields(); });
  } catch (...) {
    return 0;
  }
  return length;
}

// Only reports. Both callers follow it with endOfPass, which brings the buttons back.
void TDownloaderThread::listFailureReport() {
  MessageBoxW(nullptr, u"", u"Unable to download...", MB_OK | MB_ICONERROR);
  ShowStatus(3);
}

void TDownloaderThread::endOfPass() {
  if (curlHandle) curl_easy_cleanup(curlHandle);
  curlHandle = nullptr;
  Synchronize([this] {
    downloadSettings.downloadStatus->SetVisible(false);
    downloadSettings.speedStatus->SetVisible(false);
    // A position of 1 with a maximum of 1 leaves both bars full, whatever sizes the pass worked
    // with.
    fields.SetFileMax(1).SetFilePosition(1).SetTotalMax(1).SetTotalPosition(1);
    fields.SetDownloadText(u"").SetSpeedText(u"");
    ApplyFields();
  });
  Synchronize([this] {
    if (taskbar && *taskbar) (*taskbar)->SetProgressState(mainFormHandle(), TBPF_NOPROGRESS);
    // Must be set before UpdateButtons, which enables the buttons by it. This is the last step, so
    // a new pass can be started only after the old one has freed its handle and reset the display.
    finished = true;
    UpdateButtons();
  });
}

void TDownloaderThread::writeStoredTimestamp(double newest) {
  const String path = ExtractFilePath(ApplicationExeName()) +
                      ExtractFilePath(downloadSettings.gamePath) + u"data.dat";
  // CREATE_ALWAYS empties an existing file, so it holds nothing but the raw bytes of one double.
  const HANDLE out = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) throw EFCreateError(u"Cannot create file \"" + path + u"\"");
  DWORD written = 0;
  const bool ok = WriteFile(out, &newest, sizeof newest, &written, nullptr);
  CloseHandle(out);
  // A short write counts as a failure too. Throwing here leaves *storedTimestamp unchanged, so the
  // value in memory does not run ahead of the file.
  if (!ok || written != sizeof newest) throw EWriteError(u"Stream write error");
  *storedTimestamp = newest;
}

namespace {

// The big entries first, in their order; the exchanges may reorder the others. The sentinel is
// not big and stays last.
void moveBigEntriesToFront(std::vector<File>& v) {
  size_t i = 0;
  while (i < v.size() && v[i].size > bigFileLimit) ++i;
  // downloadPhase ends its single GETs at the first entry that is not big, so a big one further
  // back would end up in a batch. For small A, small B, big C the swap gives C, B, A, which shows
  // how the small ones change order.
  for (size_t j = i + 1; j < v.size(); ++j) {
    if (v[j].size > bigFileLimit) {
      std::swap(v[i], v[j]);
      ++i;
    }
  }
}

}  // namespace

void TDownloaderThread::Execute() {
  try {
    const DownloadSettings& s = downloadSettings;
    curlHandle = curl_easy_init();
    if (!curlHandle) {
      listFailureReport();
      endOfPass();
      return;
    }
    Synchronize([this] {
      downloadSettings.downloadStatus->SetVisible(true);
      downloadSettings.speedStatus->SetVisible(true);
      // Cleared before UpdateButtons so that both buttons are disabled while the pass runs.
      finished = false;
      UpdateButtons();
    });
    ShowStatus(8);

    url = StringToAnsi(s.base + u"files.xml");
    listStream = std::make_unique<TMemoryStream>();
    curl_easy_setopt(curlHandle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curlHandle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curlHandle, CURLOPT_WRITEFUNCTION, onListData);
    curl_easy_setopt(curlHandle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curlHandle, CURLOPT_HEADERDATA, this);
    if (s.noVerifyPeer) curl_easy_setopt(curlHandle, CURLOPT_SSL_VERIFYPEER, 0L);
    if (s.noVerifyHost) curl_easy_setopt(curlHandle, CURLOPT_SSL_VERIFYHOST, 0L);
    applyTransferLimits(curlHandle);
    Synchronize([this] {
      downloadSettings.speedStatus->SetVisible(true);
      fields.SetSpeedText(u"");
      ApplyFields();
    });

    QueryPerformanceCounter(&mark);
    const CURLcode result = curl_easy_perform(curlHandle);
    // Drops the list callbacks and their pointers, so a later request on this handle does not
    // write into listStream. Open connections survive the reset and can be used again.
    curl_easy_reset(curlHandle);
    if (result != CURLE_OK) {
      listFailureReport();
      endOfPass();
      return;
    }
    Synchronize([this] {
      fields.SetStatusText(u"").SetSpeedText(u"");
      downloadSettings.downloadStatus->SetVisible(false);
      downloadSettings.speedStatus->SetVisible(false);
      ApplyFields();
    });

    std::vector<File> fetch;
    {
      FileSet entries;
      File self;
      // Writing left the position at the end of the data, and parsing has to begin at the first
      // byte.
      listStream->SetPosition(0);
      if (!parseList(*listStream, entries, self)) {
        endOfPass();
        return;
      }
      if (!self.path.empty()) {
        const int updated = selfUpdate(this, self);
        // Returns without endOfPass, which would enable the buttons again while the program is
        // ending.
        if (updated == 1) return;
        if (updated == -1) {
          endOfPass();
          return;
        }
      }
      // The later phases swap entries, index them and append a sentinel, so they work on a vector
      // copied from the set.
      fetch.assign(entries.begin(), entries.end());
    }

    const double stored = *storedTimestamp;
    // A stored stamp of 0 means there is nothing to compare with, so every existing file not
    // marked once is hashed, as in a full check.
    const int quick = !s.fullCheck && stored != 0.0 ? 1 : 0;
    checkPhase(fetch, quick, stored);
    // Only the window's end asks a pass to stop: the window is going, so nothing more is shown.
    if (Terminated()) {
      if (curlHandle) curl_easy_cleanup(curlHandle);
      curlHandle = nullptr;
      return;
    }
    moveBigEntriesToFront(fetch);

    // Only entries that need fetching count. If the check left none, nothing is recorded and
    // "data.dat" keeps its stamp. With 100 stored and entries stamped 90 and 120 to fetch, 120 is
    // written after a successful download.
    const bool haveNewest = !fetch.empty();
    double newest = 0.0;
    if (haveNewest) {
      newest = fetch[0].timestamp;
      for (size_t i = 1; i < fetch.size(); ++i)
        if (newest < fetch[i].timestamp) newest = fetch[i].timestamp;
    }

    if (!downloadPhase(fetch)) {
      // downloadPhase has already shown the failure. The new timestamp is not stored on this path,
      // so the next pass still sees these entries as newer than the stored one.
      mainFormClose();
      return;
    }
    // A file that arrived with the wrong digest must be fetched again by the next pass.
    if (haveNewest && !hashMismatch && newest > *storedTimestamp) writeStoredTimestamp(newest);
    fetch.clear();
    endOfPass();
  } catch (const Exception& e) {
    abandonFileData(this);
    ShowException(e);
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, the base class of bad_alloc, or
    // it would not be reached.
    abandonFileData(this);
    ShowException(EOutOfMemory(u"Out of memory"));
  } catch (const std::exception& e) {
    abandonFileData(this);
    // Not the class library's (a checker the system cannot start, ...), and shown all the same.
    ShowException(Exception(Utf8ToString(e.what())));
  }
}
