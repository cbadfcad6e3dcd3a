// The one write callback of every file transfer: bzip2 streams in, files out, each hashed as it is
// written, one stream per entry of the transfer's vector. The callback only copies each block into
// the receive ring, so that libcurl goes back to the socket at once; the ring's decoder thread
// decompresses, and hashing and writing run on the output pipe's helper thread.
//
// An entry's stream goes to a temporary file beside the entry's own file, which it replaces only
// once the stream has ended complete: a transfer that fails, however far it got, leaves the file
// that was there as it was.

#include <cstring>
#include <string_view>

#include "Units/DownloaderThread.h"
#include "Units/OutputPipe.h"
#include "Units/ReceiveRing.h"
#include "platform/forms/Label.h"
#include "platform/os/Clock.h"
#include "platform/os/ExecutableBit.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/Paths.h"
#include "Units/TransferState.h"  // last: its names are short

namespace {

// One transfer at a time, like the stream itself. The pipe hashes into c: its helper touches c only
// while blocks are in flight, this thread only once the pipe is drained (MD5_Init at a transfer
// start or file switch, MD5_Final at a stream end). The callback never returns with a block in
// flight, so its caller may close the output file at once.
//
// Made at the first transfer and never destroyed: the process may end (ExitProcess, or a return
// from main) while a pass still stands in a transfer, and the idle helper must not be torn down
// under it or waited for.
OutputPipe& outputPipe() {
  static OutputPipe* const pipe = new OutputPipe(c);
  return *pipe;
}
// Whether strm holds a started decompressor, so that nothing is started twice or ended twice.
bool streamStarted = false;
// The file the entry being written replaces once its stream has ended (".new" included).
String outputName;
// The temporary file beside it that the stream goes to meanwhile; empty when there is none.
String partName;

bool startStream() {
  // Starting resets the counters, not the input the current block still holds.
  char* nextIn = strm.next_in;
  const unsigned availIn = strm.avail_in;
  streamStarted = BZ2_bzDecompressInit(&strm, 0, 0) == BZ_OK;
  strm.next_in = nextIn;
  strm.avail_in = availIn;
  return streamStarted;
}

void endStream() {
  if (streamStarted) BZ2_bzDecompressEnd(&strm);
  streamStarted = false;
}

String blockText(const char* block, uint32_t length) { return AnsiToString(std::string_view(block, length)); }

// The file is replaced as Windows would open it for writing: that fails, before any byte is written,
// while it is a running program (32) or cannot be written (5). The test opens it without changing a
// byte; a file that is not there yet passes. GetLastError tells why it failed.
bool replaceable(const String& target) {
  const HANDLE probe = CreateFileW(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return true;
  }
  return GetLastError() == ERROR_FILE_NOT_FOUND;
}

// A new file beside target (same folder, so the rename over target is atomic), named after it with
// the process id and a counter: ".NAME.part-PID-N". It is created only where no file exists, so
// not even a listed file of that very name is ever overwritten; a taken name moves on to the next N.
HANDLE createPart(const String& target, DWORD share) {
  static unsigned counter = 0;
  const size_t slash = target.find_last_of(u"\\/");
  const String folder = slash == String::npos ? String() : target.substr(0, slash + 1);
  String name = slash == String::npos ? target : target.substr(slash + 1);
  // Short enough that the suffix can never make the name too long for the file system.
  if (name.size() > 60) {
    size_t kept = 60;
    if (name[kept - 1] >= 0xD800 && name[kept - 1] <= 0xDBFF) --kept;  // never half a surrogate pair
    name.resize(kept);
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const String candidate = folder + u"." + name + u".part-" + IntToStr(GetCurrentProcessId()) + u"-" +
                             IntToStr(++counter);
    const HANDLE file =
        CreateFileW(candidate, GENERIC_WRITE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      partName = candidate;
      return file;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// Opens the output of an entry that will replace target; false (GetLastError telling why) when
// target is in use or the temporary file cannot be made.
bool openOutput(TDownloaderThread* thr, const String& target, DWORD share) {
  outputName = target;
  if (!replaceable(target)) return false;
  thr->file = createPart(target, share);
  return thr->file != INVALID_HANDLE_VALUE;
}

// Removes the temporary file of an entry whose stream did not end complete.
void discardPart() {
  if (partName.empty()) return;
  DeleteFileW(partName);
  partName.clear();
}

AnsiString amountPiece(int64_t count) {
  if (count > 1000000000) return FormatAnsi("%.1lf GB", static_cast<double>(count) * 1e-9);
  return FormatAnsi("%.0lf MB", static_cast<double>(count) * 1e-6);
}

// Whether this transfer's failed write has had its box: the failure is seen again by every later
// hand-over or drain, the player is told once.
bool writeFailureShown = false;

// The failed block's counts and error code, as the write reported them on the helper thread.
void reportWriteFailure() {
  if (writeFailureShown) return;
  writeFailureShown = true;
  const OutputPipe::WriteFailure failure = outputPipe().Failure();
  MessageBoxW(nullptr,
              AnsiToString(FormatAnsi("n = %u, sizeof(buffer) - strm.avail_out = %u", failure.written,
                                      failure.produced)),
              IntToStr(failure.error), MB_OK | MB_ICONERROR);
}

// Hands the produced bytes over; false (its box shown) once an earlier block's write has failed.
bool handOutput(TDownloaderThread* thr, unsigned produced) {
  if (outputPipe().Hand(thr->file, produced)) return true;
  reportWriteFailure();
  return false;
}

// Waits until every handed block is written; false (its box shown) when one of them failed.
bool drainOutput() {
  if (outputPipe().Drain()) return true;
  reportWriteFailure();
  return false;
}

// The first call of a transfer phase opens the current entry's file and starts its stream.
bool transferStart(TDownloaderThread* thr) {
  // Forgets what an earlier transfer left: its failed write, reported already.
  outputPipe().Reset();
  writeFailureShown = false;
  // A retried request after a refused first reply finds that reply's file and stream still open;
  // the entry starts over in a new temporary file.
  if (thr->file != INVALID_HANDLE_VALUE) CloseHandle(thr->file);
  thr->file = INVALID_HANDLE_VALUE;
  discardPart();
  endStream();

  const File& entry = *thr->current;
  String target = entry.path;
  if (target == ExtractFileName(ApplicationExeName())) target += u".new";
  if (!openOutput(thr, target, FILE_SHARE_READ | FILE_SHARE_WRITE)) {
    const DWORD error = GetLastError();
    MessageBoxW(nullptr, listString(thr->downloadSettings.lang, 16), IntToStr(error), MB_OK | MB_ICONERROR);
    return false;
  }
  if (!MD5_Init(&c) || !startStream()) return false;

  thr->fields.SetStatusText(listString(thr->downloadSettings.lang, 4) + entry.path)
      .SetFilePosition(0)
      .SetFileMax(entry.size)
      .SetSpeedText(u"");
  thr->Synchronize([thr] {
    thr->downloadSettings.lblStatus->SetTag(-4);
    thr->downloadSettings.downloadStatus->SetVisible(true);
    thr->downloadSettings.speedStatus->SetVisible(true);
    thr->ApplyFields();
  });
  thr->lastSpeedBytes = 0;
  return true;
}

// One entry is complete: check it, then open the next entry's file (none at the sentinel).
bool streamEnd(TDownloaderThread* thr, unsigned produced) {
  if (!handOutput(thr, produced) || !drainOutput()) return false;
  unsigned char md[16];
  MD5_Final(md, &c);
  CloseHandle(thr->file);
  endStream();
  thr->file = INVALID_HANDLE_VALUE;
  // Startable from the moment it bears its name.
  MarkExecutableIfProgram(partName);
  if (!MoveFileExW(partName, outputName, MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    discardPart();
    MessageBoxW(nullptr, thr->current->path, IntToStr(error), MB_OK);
    return false;
  }
  partName.clear();

  if (std::memcmp(md, thr->current->hash, sizeof md) != 0) {
    thr->hashMismatch = true;
    MessageBoxW(nullptr, u"Hashes mismatch!", thr->current->path, MB_OK | MB_ICONERROR);
  }

  ++thr->current;
  while (thr->current->size == 0 && !thr->current->path.empty()) ++thr->current;
  const File& next = *thr->current;
  if (next.size == 0) return true;

  if (!openOutput(thr, next.path, FILE_SHARE_READ)) {
    const DWORD error = GetLastError();
    MessageBoxW(nullptr, next.path, IntToStr(error), MB_OK);
    return false;
  }
  if (!MD5_Init(&c) || !startStream()) return false;
  thr->fields.SetStatusText(listString(thr->downloadSettings.lang, 4) + next.path)
      .SetFilePosition(0)
      .SetFileMax(next.size);
  return true;
}

void progressUpdate(TDownloaderThread* thr, uint32_t length) {
  thr->received += length;
  const int64_t consumed = static_cast<int64_t>((static_cast<uint64_t>(strm.total_in_hi32) << 32) |
                                                strm.total_in_lo32);
  thr->fields.SetTotalPosition(thr->received).SetFilePosition(consumed);
  // A total that is not positive (a self entry listed without a size) shows 0 %.
  const int64_t percent = thr->total > 0 ? thr->received * 100 / thr->total : 0;
  thr->fields.SetDownloadText(AnsiToString(amountPiece(thr->received) + " of " + amountPiece(thr->total) +
                                           FormatAnsi(" (%u%%)", static_cast<unsigned>(percent))));
  QueryPerformanceCounter(&thr->now);
  if (thr->now - thr->mark > thr->freq) {
    const double seconds = static_cast<double>(thr->now - thr->mark) / static_cast<double>(thr->freq);
    const double speed = static_cast<double>(thr->received - thr->lastSpeedBytes) / seconds;
    thr->fields.SetSpeedText(AnsiToString(speedString(speed)));
    thr->mark = thr->now;
    thr->lastSpeedBytes = thr->received;
  }
  thr->Synchronize([thr] { thr->ApplyFields(); });
}

// The decompression loop over one block; false ends the transfer. A failed write is reported before
// any other outcome, as it happened first.
bool decompressBlock(TDownloaderThread* thr, char* block, uint32_t length) {
  strm.next_in = block;
  strm.avail_in = length;
  while (strm.avail_in > 0) {
    const unsigned inputBefore = strm.avail_in;
    strm.next_out = outputPipe().FreeBlock();
    strm.avail_out = OutputPipe::blockSize;
    const int result = BZ2_bzDecompress(&strm);
    thr->lastBzError = result;
    const unsigned produced = OutputPipe::blockSize - strm.avail_out;
    if (result == BZ_OK) {
      if (!handOutput(thr, produced)) return false;
    } else if (result == BZ_STREAM_END) {
      if (!streamEnd(thr, produced)) return false;
    } else {
      // A write that failed before this result is the one reported.
      if (!drainOutput()) return false;
      if (result == BZ_DATA_ERROR_MAGIC) {
        // The server answered with text where a stream should begin: keep it for the download
        // phase and be ready to take the entry's stream again from its start.
        endStream();
        serverText = blockText(block, length);
        if (!startStream()) return false;
        thr->received += length - inputBefore;
        return false;
      }
      if (thr->file != INVALID_HANDLE_VALUE) CloseHandle(thr->file);
      endStream();
      thr->file = INVALID_HANDLE_VALUE;
      discardPart();
      MessageBoxW(nullptr, blockText(block, length), u"BZ_Error: " + IntToStr(result), MB_OK);
      return false;
    }
  }
  return true;
}

bool writeBlock(TDownloaderThread* thr, char* block, uint32_t length) {
  if (thr->received == 0 && !transferStart(thr)) return false;
  const bool taken = decompressBlock(thr, block, length);
  // A refused block ends the transfer: nothing stays in flight once it returns. A taken block's
  // output may still be on its way; the next block, the stream end or finishFileData waits for it,
  // so the decompression never waits for the disk between blocks.
  if (!taken) {
    outputPipe().Drain();
    return false;
  }
  progressUpdate(thr, length);
  return true;
}

// The decoder thread's work on one received block; an exception refuses it like any failure.
bool decodeBlock(void* thr, char* block, uint32_t length) {
  try {
    return writeBlock(static_cast<TDownloaderThread*>(thr), block, length);
  } catch (...) {
    // The caller may close the output file as soon as the transfer ends.
    try {
      outputPipe().Drain();
    } catch (...) {
    }
    return false;
  }
}

// Nothing is left to do at a reply's end: every block has had its work.
bool endReply(void*, bool) { return true; }

// Made at the first transfer and never destroyed, like the output pipe.
ReceiveRing& receiveRing() {
  static ReceiveRing* const ring = new ReceiveRing(decodeBlock, endReply);
  return *ring;
}

}  // namespace

bool finishFileData(CURLcode& result) {
  if (!receiveRing().Finish(nullptr)) result = CURLE_WRITE_ERROR;
  return drainOutput();
}

bool finishFileData() {
  CURLcode ignored = CURLE_OK;
  return finishFileData(ignored);
}

void abandonFileData(TDownloaderThread* thr) {
  receiveRing().Wait();
  // A refused reply leaves a decompressor started for a retry that does not come. The next pass's
  // thread object clears the stream's allocator fields, and ending it after that would crash.
  endStream();
  if (thr->file == INVALID_HANDLE_VALUE && partName.empty()) return;
  // Its failed write, if any, has been reported: only nothing may be in flight any more.
  outputPipe().Drain();
  if (thr->file != INVALID_HANDLE_VALUE) CloseHandle(thr->file);
  thr->file = INVALID_HANDLE_VALUE;
  discardPart();
}

size_t onFileData(char* buffer, size_t size, size_t nmemb, void* thr) {
  const uint32_t length = static_cast<uint32_t>(size * nmemb);
  try {
    return receiveRing().Put(thr, buffer, length) ? length : 0;
  } catch (...) {
    return 0;
  }
}
