// The one write callback of every file transfer: bzip2 streams in, files out, each hashed as it is
// written, one stream per entry of the transfer's vector. The callback only copies each block into
// the receive ring, so that libcurl goes back to the socket at once; the ring's decoder thread
// decompresses, and hashing and writing run on the output pipe's helper thread.
//
// An entry's stream goes to a temporary file beside the entry's own file, which it replaces only
// once the stream has ended complete: a transfer that fails, however far it got, leaves the file
// that was there as it was.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Units/DownloaderThread.h"
#include "Units/DecodePool.h"
#include "Units/OutputPipe.h"
#include "Units/PartFile.h"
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
// while blocks are in flight, the decoder thread only once the pipe is drained (MD5_Init at a
// transfer start or file switch, MD5_Final at a stream end). finishFileData never returns with a
// block in flight, so its caller may close the output file at once.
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

// Opens the output of an entry that will replace target; false (GetLastError telling why) when
// target is in use or the temporary file cannot be made.
bool openOutput(TDownloaderThread* thr, const String& target, DWORD share) {
  outputName = target;
  if (!PartReplaceable(target)) return false;
  thr->file = CreatePart(target, share, partName);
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

// The written stream of the current entry replaces its file, and is checked against the digest the
// list gives; false (its box shown) when the rename fails, and the temporary file is gone then.
bool replaceEntry(TDownloaderThread* thr, const String& part, const String& target, const unsigned char (&md)[16]) {
  // Startable from the moment it bears its name.
  MarkExecutableIfProgram(part);
  if (!MoveFileExW(part, target, MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    DeleteFileW(part);
    MessageBoxW(nullptr, thr->current->path, IntToStr(error), MB_OK);
    return false;
  }
  if (std::memcmp(md, thr->current->hash, sizeof md) != 0) {
    thr->hashMismatch = true;
    MessageBoxW(nullptr, u"Hashes mismatch!", thr->current->path, MB_OK | MB_ICONERROR);
  }
  return true;
}

// Moves current on to the next entry with something to fetch, or the sentinel.
const File& advanceEntry(TDownloaderThread* thr) {
  ++thr->current;
  while (thr->current->size == 0 && !thr->current->path.empty()) ++thr->current;
  return *thr->current;
}

// Opens the current entry's file and starts its stream; false (its box shown) when the file is in
// use or the temporary file cannot be made.
bool openCurrent(TDownloaderThread* thr) {
  const File& next = *thr->current;
  if (!openOutput(thr, next.path, FILE_SHARE_READ)) {
    const DWORD error = GetLastError();
    MessageBoxW(nullptr, next.path, IntToStr(error), MB_OK);
    return false;
  }
  return MD5_Init(&c) && startStream();
}

// The status line and the file bar turn to the current entry.
void showCurrent(TDownloaderThread* thr) {
  const File& next = *thr->current;
  thr->fields.SetStatusText(listString(thr->downloadSettings.lang, 4) + next.path)
      .SetFilePosition(0)
      .SetFileMax(next.size);
}

// One entry is complete: check it, then open the next entry's file (none at the sentinel).
bool streamEnd(TDownloaderThread* thr, unsigned produced) {
  if (!handOutput(thr, produced) || !drainOutput()) return false;
  unsigned char md[16];
  MD5_Final(md, &c);
  CloseHandle(thr->file);
  endStream();
  thr->file = INVALID_HANDLE_VALUE;
  const bool replaced = replaceEntry(thr, partName, outputName, md);
  partName.clear();
  if (!replaced) return false;

  if (advanceEntry(thr).size == 0) return true;
  if (!openCurrent(thr)) return false;
  showCurrent(thr);
  return true;
}

// The input the current stream has taken so far.
int64_t streamConsumed() {
  return static_cast<int64_t>((static_cast<uint64_t>(strm.total_in_hi32) << 32) | strm.total_in_lo32);
}

// The amount text for count bytes of the transfer's total.
String amountText(const TDownloaderThread* thr, int64_t count) {
  // A total that is not positive (a self entry listed without a size) shows 0 %.
  const int64_t percent = thr->total > 0 ? count * 100 / thr->total : 0;
  return AnsiToString(amountPiece(count) + " of " + amountPiece(thr->total) +
                      FormatAnsi(" (%u%%)", static_cast<unsigned>(percent)));
}

// length more bytes received; consumed is what the file bar shows of the current stream.
void progressUpdate(TDownloaderThread* thr, int64_t length, int64_t consumed) {
  thr->received += length;
  thr->fields.SetTotalPosition(thr->received).SetFilePosition(consumed);
  thr->fields.SetDownloadText(amountText(thr, thr->received));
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

// The decompression loop over one block from its byte skip on (the bytes before it belong to streams
// that were decoded elsewhere); false ends the transfer. A failed write is reported before any other
// outcome, as it happened first. Texts show the whole block.
bool decompressBlock(TDownloaderThread* thr, char* block, uint32_t length, uint32_t skip) {
  strm.next_in = block + skip;
  strm.avail_in = length - skip;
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

bool writeBlock(TDownloaderThread* thr, char* block, uint32_t length, uint32_t skip = 0) {
  if (thr->received == 0 && !transferStart(thr)) return false;
  const bool taken = decompressBlock(thr, block, length, skip);
  // A refused block ends the transfer: nothing stays in flight once it returns. A taken block's
  // output may still be on its way; the next block, the stream end or finishFileData waits for it,
  // so the decompression never waits for the disk between blocks.
  if (!taken) {
    outputPipe().Drain();
    return false;
  }
  progressUpdate(thr, length, streamConsumed());
  return true;
}

// A batch reply holds the streams of the entries back to back, each as long as its entry's size
// says. Such a reply is cut at those lengths as it comes and each whole stream is decoded by a worker
// of the pool into a temporary file of its own; the decoder thread finalizes the entries strictly in
// list order, as the one-decoder path does at a stream end. The first stream that does not fit what
// the list says, and everything after it, goes the one-decoder way from its first byte on, block by
// block as the reply came, so that a fault meets the very code and texts it always met.
//
// Everything here belongs to the decoder thread while a reply is being received, and to the request's
// thread once the ring has been waited for.

// Off only in tests that compare the two ways.
std::atomic<bool> parallelBatches{true};
// The next reply is a batch reply; its end clears it.
std::atomic<bool> batchExpected{false};

// Compressed bytes held (streams cut and not finalized, and the one being received), beyond which
// the receiving side waits for the oldest stream.
constexpr int64_t heldLimit = int64_t{2} << 20;
// While an entry larger than that is the oldest, only this much more is received meanwhile.
constexpr int64_t heldBeyondLarge = int64_t{256} << 10;

// Made at the first batch reply and never destroyed, like the output pipe.
DecodePool& decodePool() {
  static DecodePool* const pool = new DecodePool(static_cast<unsigned>(std::max(1, CPUCount())));
  return *pool;
}

// A received block kept as libcurl delivered it, at its offset in the reply.
struct HeldBlock {
  std::unique_ptr<char[]> bytes;
  uint32_t length = 0;
  int64_t start = 0;
  int64_t end() const { return start + length; }
};

// The bytes [start, end) of the reply: one entry's stream, handed to the pool.
struct CutStream {
  int64_t start = 0;
  int64_t end = 0;
  std::shared_ptr<StreamJob> job;
};

// How the blocks of the reply being received are taken.
enum class ReplyMode { Undecided, OneDecoder, Pooled };
ReplyMode replyMode = ReplyMode::Undecided;

struct BatchState {
  TDownloaderThread* thr = nullptr;
  std::deque<HeldBlock> held;
  int64_t heldEnd = 0;  // offset after the last byte received
  // Offset up to which the blocks are counted as received: always a block's start or end, as the
  // one-decoder path counts a block once it has taken all of it.
  int64_t counted = 0;
  std::deque<CutStream> streams;  // cut and not finalized; the first one is the current entry's
  File* cut = nullptr;            // the next entry to cut; the sentinel once every entry is cut
  int64_t cutStart = 0;           // where its stream begins
  // The bytes from cutStart on cannot be cut by the list (a size it cannot be, or bytes after the
  // last entry's stream): they go the one-decoder way once everything before them is finalized.
  bool unfit = false;
  // The one-decoder path stands at the current entry's start with its file open.
  bool serialOpen = false;
  // The total bar and the amount text show bytes that arrived ahead of the exact count.
  bool shownAhead = false;
  // The last entry finalized waits for the next one's outcome (finishPending): where its stream
  // ended, and whether a block ended with it.
  bool pending = false;
  int64_t pendingEnd = 0;
  bool pendingEndsWithBlock = false;
};
BatchState batch;

// Whether this reply may be decoded stream by stream: a batch reply while the writer stands at the
// start of the current entry's stream. The transfer's first entry may go under another name; that
// reply takes the one-decoder path.
bool pooledFits(TDownloaderThread* thr) {
  if (!parallelBatches.load() || !batchExpected.load()) return false;
  const File& entry = *thr->current;
  if (entry.size == 0) return false;
  if (thr->received == 0) return entry.path != ExtractFileName(ApplicationExeName());
  return streamStarted && streamConsumed() == 0 && thr->file != INVALID_HANDLE_VALUE && outputName == entry.path;
}

// Takes the reply over from the one-decoder path, whose open file the workers write anew.
bool startPooled(TDownloaderThread* thr) {
  if (thr->received == 0 && !transferStart(thr)) return false;
  if (!drainOutput()) return false;
  if (thr->file != INVALID_HANDLE_VALUE) CloseHandle(thr->file);
  thr->file = INVALID_HANDLE_VALUE;
  discardPart();
  endStream();
  batch = BatchState{};
  batch.thr = thr;
  batch.cut = thr->current;
  return true;
}

// The held block that holds the byte at offset.
std::deque<HeldBlock>::iterator heldAt(int64_t offset) {
  auto after = std::upper_bound(batch.held.begin(), batch.held.end(), offset,
                                [](int64_t at, const HeldBlock& block) { return at < block.start; });
  return std::prev(after);
}

// Hands every stream that has arrived whole to the pool.
void cutStreams() {
  while (!batch.unfit && batch.cut->size != 0) {
    const int64_t size = batch.cut->size;
    if (size < 0 || size > bigFileLimit) {
      batch.unfit = true;
      break;
    }
    const int64_t end = batch.cutStart + size;
    if (end > batch.heldEnd) return;
    std::vector<std::pair<const char*, uint32_t>> input;
    for (auto block = heldAt(batch.cutStart); block != batch.held.end() && block->start < end; ++block) {
      const int64_t from = std::max(block->start, batch.cutStart);
      const int64_t to = std::min(block->end(), end);
      input.emplace_back(block->bytes.get() + (from - block->start), static_cast<uint32_t>(to - from));
    }
    auto job = std::make_shared<StreamJob>(batch.cut->path, std::move(input));
    decodePool().Submit(job);
    batch.streams.push_back(CutStream{batch.cutStart, end, std::move(job)});
    batch.cutStart = end;
    ++batch.cut;
    while (batch.cut->size == 0 && !batch.cut->path.empty()) ++batch.cut;
  }
  if (batch.cut->size == 0 && batch.heldEnd > batch.cutStart) batch.unfit = true;
}

// Counts the blocks up to offset as received, as the one-decoder path does after each block.
void countTo(int64_t offset, int64_t consumed) {
  if (offset <= batch.counted) return;
  const int64_t length = offset - batch.counted;
  batch.counted = offset;
  progressUpdate(batch.thr, length, consumed);
}

// The blocks counted whole are no longer needed: their streams are finalized.
void releaseCounted() {
  while (!batch.held.empty() && batch.held.front().end() <= batch.counted) batch.held.pop_front();
}

// While the oldest stream still decodes, the total bar and the amount text show what has arrived,
// so that a large entry does not hold them still. The record keeps the exact values, marked to be
// applied again: the next exact update shows them, or settleShown does when none comes.
void showArrived() {
  TDownloaderThread* thr = batch.thr;
  const int64_t ahead = batch.heldEnd - batch.counted;
  if (ahead <= 0) return;
  const int64_t shown = thr->received + ahead;
  const String text = amountText(thr, shown);
  thr->Synchronize([thr, shown, &text] { thr->ShowTotal(shown, text); });
  thr->fields.totalPositionDirty = thr->fields.downloadTextDirty = true;
  batch.shownAhead = true;
}

// Before the reply ends or goes the one-decoder way: the controls show the exact values again, as
// the one decoder left them.
void settleShown() {
  if (!batch.shownAhead) return;
  batch.shownAhead = false;
  TDownloaderThread* thr = batch.thr;
  Fields& fields = thr->fields;
  if (!fields.totalPositionDirty && !fields.downloadTextDirty) return;
  fields.totalPositionDirty = fields.downloadTextDirty = false;
  thr->Synchronize([thr] { thr->ShowTotal(thr->fields.totalPosition, thr->fields.downloadText); });
}

// Stops the streams in flight and removes what they wrote.
void dropStreams() {
  for (CutStream& stream : batch.streams) stream.job->Cancel();
  for (CutStream& stream : batch.streams) {
    decodePool().Wait(*stream.job);
    if (stream.job->Written()) DeleteFileW(stream.job->PartName());
  }
  batch.streams.clear();
}

// The reply ends here, refused or complete: nothing of it stays in flight.
void endPooled() {
  settleShown();
  dropStreams();
  batch = BatchState{};
}

// The first stream's entry, decoded whole: what the one-decoder path does at its stream end, up to
// the next entry's file. Whether that file is opened here depends on the next stream's outcome,
// which may still be on its way: that part waits in batch.pending. False: refused.
bool finalizeFirst() {
  TDownloaderThread* thr = batch.thr;
  const CutStream first = std::move(batch.streams.front());
  batch.streams.pop_front();
  const HeldBlock& last = *heldAt(first.end - 1);
  const int64_t lastStart = last.start;
  const bool endsWithBlock = last.end() == first.end;
  // The blocks before the one that ends the stream were taken as they came.
  countTo(lastStart, lastStart - first.start);
  releaseCounted();
  thr->lastBzError = BZ_STREAM_END;
  unsigned char md[16];
  std::memcpy(md, first.job->Digest(), sizeof md);
  if (!replaceEntry(thr, first.job->PartName(), first.job->Target(), md)) return false;
  if (advanceEntry(thr).size == 0) {
    if (endsWithBlock) countTo(first.end, first.end - first.start);
    return true;
  }
  batch.pending = true;
  batch.pendingEnd = first.end;
  batch.pendingEndsWithBlock = endsWithBlock;
  return true;
}

// The rest of the last stream end, once the next entry's outcome is known (written: its stream
// decoded whole by a worker): the next entry's file is opened here only when no worker wrote it,
// the status turns to it, and the block that ended the stream is taken when nothing of the next
// stream is in it. False: refused.
bool finishPending(bool written) {
  TDownloaderThread* thr = batch.thr;
  batch.pending = false;
  if (!written) {
    if (!openCurrent(thr)) return false;
    batch.serialOpen = true;
  }
  showCurrent(thr);
  if (batch.pendingEndsWithBlock) countTo(batch.pendingEnd, 0);
  releaseCounted();
  return true;
}

// From the first stream not finalized on, the reply goes the one-decoder way, block by block as it
// came; the streams cut after it are dropped. False: refused.
bool oneDecoderFromHere() {
  TDownloaderThread* thr = batch.thr;
  const int64_t from = batch.streams.empty() ? batch.cutStart : batch.streams.front().start;
  const bool open = batch.serialOpen;
  settleShown();
  dropStreams();
  std::deque<HeldBlock> blocks = std::move(batch.held);
  batch = BatchState{};
  replyMode = ReplyMode::OneDecoder;
  // The transfer's first entry is opened by the first block, as always.
  if (!open && thr->received != 0 && thr->current->size != 0 && !openCurrent(thr)) return false;
  for (HeldBlock& block : blocks) {
    if (block.end() <= from) continue;
    const uint32_t skip = from > block.start ? static_cast<uint32_t>(from - block.start) : 0;
    if (!writeBlock(thr, block.bytes.get(), block.length, skip)) return false;
  }
  return true;
}

// Finalizes the streams decoded so far in list order. At the end of the reply (or before bytes that
// cannot be cut) it waits for all of them, and so does the receiving side while it holds too much.
// False: refused.
bool settle(bool atEnd) {
  for (;;) {
    const int64_t oldest = batch.streams.empty() ? 0 : batch.streams.front().end - batch.streams.front().start;
    const bool mustWait =
        atEnd || batch.unfit || batch.heldEnd - batch.counted > std::max(heldLimit, oldest + heldBeyondLarge);
    if (batch.streams.empty()) {
      // The next entry's stream is not cut yet: it is still coming, unless nothing more comes.
      if (batch.pending && (atEnd || batch.unfit) && !finishPending(false)) return false;
      break;
    }
    StreamJob& first = *batch.streams.front().job;
    if (!mustWait && !decodePool().Done(first)) break;
    decodePool().Wait(first);
    if (batch.pending && !finishPending(first.Written())) return false;
    if (!first.Written()) return oneDecoderFromHere();
    if (!finalizeFirst()) return false;
  }
  if (!atEnd && !batch.unfit) return true;
  // A stream cut off, bytes that cannot be cut, or text after the streams.
  if (batch.heldEnd > batch.cutStart) return oneDecoderFromHere();
  // The reply ended with a stream: the next entry's file is open, as after the one-decoder path.
  TDownloaderThread* thr = batch.thr;
  if (!batch.serialOpen && thr->received != 0 && thr->current->size != 0) {
    if (!openCurrent(thr)) return false;
    batch.serialOpen = true;
  }
  return true;
}

// One block of a pooled reply: kept, cut, and what is decoded finalized.
bool takePooled(char* block, uint32_t length) {
  if (length > 0) {
    HeldBlock held;
    held.bytes.reset(new char[length]);
    std::memcpy(held.bytes.get(), block, length);
    held.length = length;
    held.start = batch.heldEnd;
    batch.heldEnd += length;
    batch.held.push_back(std::move(held));
  }
  cutStreams();
  if (!settle(false)) return false;
  if (replyMode == ReplyMode::Pooled) showArrived();
  return true;
}

// The work of one block: the first block of a reply decides how the reply is taken.
bool takeBlock(TDownloaderThread* thr, char* block, uint32_t length) {
  if (replyMode == ReplyMode::Undecided) {
    replyMode = pooledFits(thr) ? ReplyMode::Pooled : ReplyMode::OneDecoder;
    if (replyMode == ReplyMode::Pooled && !startPooled(thr)) {
      replyMode = ReplyMode::OneDecoder;
      return false;
    }
  }
  if (replyMode == ReplyMode::OneDecoder) return writeBlock(thr, block, length);
  return takePooled(block, length);
}

// The decoder thread's work on one received block; an exception refuses it like any failure.
bool decodeBlock(void* thr, char* block, uint32_t length) {
  try {
    if (takeBlock(static_cast<TDownloaderThread*>(thr), block, length)) return true;
  } catch (...) {
  }
  try {
    endPooled();
    // The caller may close the output file as soon as the transfer ends.
    outputPipe().Drain();
  } catch (...) {
  }
  return false;
}

// The reply is over: a pooled one finalizes what it holds, or goes the one-decoder way with it.
bool endReply(void*, bool refused) {
  batchExpected.store(false);
  const bool pooled = replyMode == ReplyMode::Pooled;
  bool taken = true;
  try {
    if (pooled && !refused) taken = settle(true);
  } catch (...) {
    taken = false;
  }
  try {
    endPooled();
    if (!taken) outputPipe().Drain();
  } catch (...) {
  }
  replyMode = ReplyMode::Undecided;
  return taken;
}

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

void expectBatchReply() { batchExpected.store(true); }

void setParallelBatchDecode(bool on) { parallelBatches.store(on); }

void abandonFileData(TDownloaderThread* thr) {
  receiveRing().Wait();
  // A reply whose end was never handed over leaves nothing in flight either.
  endPooled();
  replyMode = ReplyMode::Undecided;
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
