#pragma once
// One update pass on a worker thread: the list, the self-update check, the parallel check of the
// local files, the downloads (single GETs and batched POSTs), the stream writer that decompresses,
// hashes and writes on the fly, and "data.dat". The window sees the pass only through main-thread
// steps: the Fields record applied by ApplyFields, and UpdateButtons.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <bzlib.h>
#include <curl/curl.h>
// MD5_Init and friends are the interface this engine is written against; OpenSSL 3 only marks
// them deprecated.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include <openssl/md5.h>

#include "Units/file_utils.h"
#include "platform/classes/Mutex.h"
#include "platform/classes/Thread.h"
#include "platform/os/Files.h"
#include "platform/os/Taskbar.h"
#include "platform/rtl/MemoryStream.h"
#include "platform/rtl/StringList.h"

class TLabel;
class TALProgressBar;
class TImgBtn;

// A request whose connection is not made within this many seconds fails like any other failed
// request of its phase, and so does one that receives no byte for stallTimeLimit seconds. Tests
// may shorten both, never lengthen them: LAUNCHER_CONNECT_TIMEOUT and LAUNCHER_STALL_TIMEOUT (whole
// seconds) in the environment, read once per process.
constexpr long connectTimeLimit = 15;
constexpr long stallTimeLimit = 30;

// Entries larger than this are fetched by a GET of their own.
constexpr int64_t bigFileLimit = 9437184;
// A batch is sent once the sum of its sizes exceeds this.
constexpr int64_t batchLimit = 18874368;

// What the window hands to the engine for one pass. Owns its two texts; the controls and the text
// list stay the window's.
struct DownloadSettings {
  DownloadSettings(const String& base, const String& gamePath, bool fullCheck, TLabel* lblStatus,
                   TLabel* downloadStatus, TLabel* speedStatus, TALProgressBar* file_progress,
                   TALProgressBar* total_progress, TImgBtn* StartBtn, TImgBtn* FullCheckBtn,
                   TStringList* lang, bool noVerifyPeer, bool noVerifyHost);

  String base;      // ends in "/"; the list is base + "files.xml"
  String gamePath;  // relative to the launcher folder; its folder holds "data.dat"
  bool fullCheck;
  TLabel* lblStatus;  // its Tag is the index of the status text shown
  TLabel* downloadStatus;
  TLabel* speedStatus;
  TALProgressBar* file_progress;
  TALProgressBar* total_progress;
  TImgBtn* StartBtn;
  TImgBtn* FullCheckBtn;
  TStringList* lang;
  bool noVerifyPeer;  // true: no certificate check on any request of the pass
  bool noVerifyHost;  // true: no host-name check on any request of the pass
};

// Changes waiting for the window; each setter marks its value and returns the record for chaining.
struct Fields {
  int64_t filePosition = 0;
  int64_t fileMax = 0;
  int64_t totalPosition = 0;
  int64_t totalMax = 0;
  String statusText;
  String downloadText;
  String speedText;
  bool filePositionDirty = false;
  bool totalPositionDirty = false;
  bool fileMaxDirty = false;
  bool totalMaxDirty = false;
  bool statusTextDirty = false;
  bool downloadTextDirty = false;
  bool speedTextDirty = false;

  Fields& SetFilePosition(int64_t v);
  Fields& SetFileMax(int64_t v);
  Fields& SetTotalPosition(int64_t v);
  Fields& SetTotalMax(int64_t v);
  Fields& SetStatusText(String v);
  Fields& SetDownloadText(String v);
  Fields& SetSpeedText(String v);
};

// Text i of the list; EStringListError outside it.
String listString(TStringList* list, int i);

// What the engine needs of the window that it cannot reach itself. The window sets them when it
// exists; until then the main window handle is null and closing ends the process with exit code 0.
// Handle of the application's main form, for the taskbar calls.
extern HWND (*mainFormHandle)();
// The window's close action (TMainForm::CloseBtnClick): ends the process at once with exit code 0.
extern void (*mainFormClose)();
// The application's end (Application->Terminate), run on the main thread once the self-update has
// started its script; the pass does not wait for it. Without a window it ends the process (exit code 0).
extern void (*applicationTerminate)();

class TDownloaderThread : public TThread {
public:
  // Refuses a base address that does not end in "/" with a box and ends the process (exit code 1).
  TDownloaderThread(bool CreateSuspended, const DownloadSettings& settings, ITaskbarList3** taskbar,
                    double* storedTimestamp);
  // Asks a running pass to stop after its check phase and waits for it.
  ~TDownloaderThread() override;

  // Main thread only: applies the pending Fields values to the controls, in the record's order.
  void ApplyFields();
  // Main thread only: the total bar (the taskbar follows it) at position and the amount text, for
  // bytes that arrived ahead of the record's exact count. The record stays as it is.
  void ShowTotal(int64_t position, const String& amountText);
  // Main thread only: enables or disables the start and full-check buttons as finished says.
  void UpdateButtons();

  // Status text n (tag n), or with a path (tag -n, text n followed by the path), applied on the
  // main thread together with every other pending value; the worker waits.
  void ShowStatus(int n);
  void ShowStatus(int n, const String& path);

  // Orders the entries, runs one checker per processor and leaves only what must be fetched,
  // followed by the sentinel (or nothing); total becomes the sum of their sizes, held at the
  // limits of 64 bits.
  void checkPhase(std::vector<File>& entries, int quick, double storedTimestampValue);
  // Fetches the entries: big ones by GET, the rest in batched POSTs. False after a reported failure.
  bool downloadPhase(std::vector<File>& entries);

  DownloadSettings downloadSettings;
  ITaskbarList3** taskbar;
  double* storedTimestamp;
  int64_t mark = 0;
  int64_t now = 0;
  int64_t freq = 0;
  bool finished = false;
  File* current = nullptr;  // the entry being written, in the vector of the transfer phase
  int32_t lastBzError = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  AnsiString url;
  std::unique_ptr<TMemoryStream> listStream;
  int64_t received = 0;
  int64_t total = 0;
  int64_t lastSpeedBytes = 0;
  Fields fields;
  // A written file did not match its digest: the pass must not record the list as applied.
  bool hashMismatch = false;

protected:
  void Execute() override;

private:
  // Main thread only: the total bar at position, and the taskbar with it.
  void showTotalPosition(int64_t position);
  void listFailureReport();
  void endOfPass();
  void writeStoredTimestamp(double newest);
};

// One worker of the check phase: takes entries by a shared index and decides each one.
class TCheckerThread : public TThread {
public:
  TCheckerThread(bool CreateSuspended, TALProgressBar* total_progress, TMutex* mutex, int* nextIndex,
                 std::vector<File>* files, int quick, double storedTimestamp);
  ~TCheckerThread() override;

  // Main thread only: moves the total bar to the index taken last.
  void ShowProgress();

  int quick;
  double storedTimestamp;
  std::vector<File>* files;
  int* nextIndex;
  TMutex* mutex;
  TALProgressBar* total_progress;
  std::atomic<int64_t> currentIndex{0};

protected:
  void Execute() override;
};

// MD5 of a local file in 65536-byte blocks; a file that cannot be opened shows its path in a box
// captioned with the error number, and gives false.
bool md5File(const String& path, uint8_t (&digest)[16]);

// libcurl callbacks: the list reply's headers and body, and every file transfer's body.
size_t onHeader(char* buffer, size_t size, size_t count, void* thread);
size_t onListData(char* buffer, size_t size, size_t count, void* thread);
// It only hands each block to the writer's decoder thread: a block that the decoder refuses is known
// only at the next call (which returns 0) or at finishFileData.
size_t onFileData(char* buffer, size_t size, size_t nmemb, void* thr);
// After each request whose replies went through onFileData, before the output file, the digest or
// the written bytes are looked at: waits until the decoder has done every block and the writer's
// last blocks are on disk. A refused block makes result CURLE_WRITE_ERROR, as the callback's 0 makes
// it. False (its box shown) when one of the blocks could not be written.
bool finishFileData(CURLcode& result);
// The same for a caller that looks only at the writes.
bool finishFileData();
// Before a request whose reply holds the streams of the entries from current on, back to back, each
// as long as its entry's size: the writer may decode them side by side. Only for that request.
void expectBatchReply();
// Tests only: off, every reply goes through the one decoder, as a reply that is not a batch does.
void setParallelBatchDecode(bool on);
// After a failed request, and before the process ends after one: waits for the decoder, closes the
// output file the writer left open and removes the temporary file the entry's stream was going to,
// so the entry's own file stays as it was, and ends the decompressor. The transfer phase is over then.
void abandonFileData(TDownloaderThread* thr);

// Sets the two time limits on a handle, for every request of a pass. Slow transfers that keep
// moving are never cut: the stall limit is libcurl's average of under 1 byte per second.
void applyTransferLimits(CURL* handle);

// Creates the folders the entries' paths need; false after showing the first that cannot be made.
bool makeDirectories(const std::vector<File>& entries);
// One-shot bzip2 compression of sourceLen bytes.
AnsiString compressText(const char* source, unsigned sourceLen, int blockSize100k, int verbosity,
                        int workFactor);
// Replaces the launcher when the self entry's digest differs: 0 nothing to do, 1 the program is
// ending, -1 the pass ends through its common end.
int selfUpdate(TDownloaderThread* thread, File self);

// Amount and speed texts of the transfers, 8-bit as formatted.
AnsiString speedString(double speed);
