// The one write callback of every file transfer: bzip2 streams in, files out, each hashed as it is
// written, one stream per entry of the transfer's vector. The callback thread only decompresses;
// hashing and writing run on the output pipe's helper thread.

#include <cstring>
#include <string_view>

#include "Units/DownloaderThread.h"
#include "Units/OutputPipe.h"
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
// The name the open output file was created under (".new" included).
String outputName;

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
  // A retried request after a refused first reply finds that reply's file and stream still open.
  if (thr->file != INVALID_HANDLE_VALUE) CloseHandle(thr->file);
  thr->file = INVALID_HANDLE_VALUE;
  endStream();

  const File& entry = *thr->current;
  outputName = entry.path;
  if (outputName == ExtractFileName(ApplicationExeName())) outputName += u".new";
  thr->file = CreateFileW(outputName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (thr->file == INVALID_HANDLE_VALUE) {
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
  MarkExecutableIfProgram(outputName);

  if (std::memcmp(md, thr->current->hash, sizeof md) != 0) {
    thr->hashMismatch = true;
    MessageBoxW(nullptr, u"Hashes mismatch!", thr->current->path, MB_OK | MB_ICONERROR);
  }

  ++thr->current;
  while (thr->current->size == 0 && !thr->current->path.empty()) ++thr->current;
  const File& next = *thr->current;
  if (next.size == 0) return true;

  outputName = next.path;
  thr->file = CreateFileW(outputName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (thr->file == INVALID_HANDLE_VALUE) {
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
      MessageBoxW(nullptr, blockText(block, length), u"BZ_Error: " + IntToStr(result), MB_OK);
      return false;
    }
  }
  return true;
}

size_t writeBlock(TDownloaderThread* thr, char* block, uint32_t length) {
  if (thr->received == 0 && !transferStart(thr)) return 0;
  const bool taken = decompressBlock(thr, block, length);
  // A refused block ends the transfer: nothing stays in flight once it returns. A taken block's
  // output may still be on its way; the next block, the stream end or finishFileData waits for it,
  // so the decompression never waits for the disk between blocks.
  if (!taken) {
    outputPipe().Drain();
    return 0;
  }
  progressUpdate(thr, length);
  return length;
}

}  // namespace

bool finishFileData() { return drainOutput(); }

size_t onFileData(char* buffer, size_t size, size_t nmemb, void* thr) {
  try {
    return writeBlock(static_cast<TDownloaderThread*>(thr), buffer, static_cast<uint32_t>(size * nmemb));
  } catch (...) {
    // The caller may close the output file as soon as the transfer ends.
    try {
      outputPipe().Drain();
    } catch (...) {
    }
    return 0;
  }
}
