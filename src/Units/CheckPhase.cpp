/*
 * Decides which listed files must be fetched, marking an entry that needs nothing by setting its
 * size to 0. checkPhase moves critical entries to the front, appends an empty sentinel and starts
 * one checker per processor. The checkers claim entries through a shared index under one mutex,
 * then hash or compare timestamps outside it. Once all have been joined, checkPhase sums the
 * remaining sizes, erases the zero-size entries and puts a new sentinel behind what is left.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Units/DownloaderThread.h"
#include "controls/ALProgressBar.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/rtl/Convert.h"

bool md5File(const String& path, uint8_t (&digest)[16]) {
  const HANDLE in = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    MessageBoxW(nullptr, path, IntToStr(GetLastError()), MB_OK);
    return false;
  }
  MD5_CTX context;
  if (!MD5_Init(&context)) {
    CloseHandle(in);
    return false;
  }
  // Left uninitialised: every byte hashed is read into it first, and zeroing 64 KiB for each of
  // thousands of small files is work for nothing.
  constexpr DWORD blockSize = 65536;
  const std::unique_ptr<unsigned char[]> block(new unsigned char[blockSize]);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in, block.get(), blockSize, &read, nullptr) || read == 0) break;
    if (!MD5_Update(&context, block.get(), read)) {
      CloseHandle(in);
      return false;
    }
  }
  CloseHandle(in);
  return MD5_Final(digest, &context) != 0;
}

TCheckerThread::TCheckerThread(bool CreateSuspended, TALProgressBar* total_progress_, TMutex* mutex_,
                               int* nextIndex_, std::vector<File>* files_, int quick_,
                               double storedTimestamp_)
    : TThread(CreateSuspended), quick(quick_), storedTimestamp(storedTimestamp_), files(files_),
      nextIndex(nextIndex_), mutex(mutex_), total_progress(total_progress_) {
  // Comes last, when every member that Execute reads has its value.
  if (!CreateSuspended) AfterConstruction();
}

// The check phase joins every checker before it frees it.
TCheckerThread::~TCheckerThread() = default;

void TCheckerThread::ShowProgress() { total_progress->SetPosition(currentIndex.load()); }

void TCheckerThread::Execute() {
  for (;;) {
    mutex->Acquire();
    const int index = *nextIndex;
    currentIndex.store(index);
    File& entry = (*files)[index];
    // The index stays on the sentinel once it is reached, so every checker finds it there and
    // ends. With 3 entries it sits at index 3, and nextIndex never goes past 3.
    const bool sentinel = entry.size == 0 && entry.path.empty();
    if (!sentinel) ++*nextIndex;
    Queue([this] { ShowProgress(); });
    mutex->Release();
    if (sentinel) return;

    if (entry.size == 0) continue;
    // A missing file keeps its size and is therefore fetched. One marked once needs only to exist,
    // whatever it contains.
    if (!FileExists(entry.path)) continue;
    if (entry.once) {
      entry.size = 0;
      continue;
    }
    // Critical entries are hashed even in a quick pass. The others are then judged by timestamp
    // alone: with 100 stored, an entry stamped 100 is dropped and one stamped 101 is fetched.
    if (entry.critical || quick == 0) {
      Synchronize([this] { ShowProgress(); });
      uint8_t digest[16];
      if (md5File(entry.path, digest) && std::memcmp(digest, entry.hash, sizeof digest) == 0) entry.size = 0;
    } else if (entry.timestamp <= storedTimestamp) {
      entry.size = 0;
    }
  }
}

void TDownloaderThread::checkPhase(std::vector<File>& entries, int quick, double storedTimestampValue) {
  if (Terminated()) return;

  size_t count = 0;
  while (count < entries.size() && entries[count].critical) ++count;
  // Entries before count are critical, those from count up to i are not. For plain, critical,
  // critical the first swap gives critical, plain, critical and the second puts the plain one
  // last.
  for (size_t i = count + 1; i < entries.size(); ++i) {
    if (entries[i].critical) {
      std::swap(entries[i], entries[count]);
      ++count;
    }
  }

  fields.SetTotalMax(static_cast<int64_t>(entries.size())).SetTotalPosition(0);
  ShowStatus(1);

  TMutex mutex(false);
  int nextIndex = 0;
  // Must precede the first checker: growing the vector later could move the entries while checkers
  // hold references into it.
  entries.push_back(File());

  std::vector<TCheckerThread*> checkers;
  const int processors = CPUCount();
  // With the room reserved, push_back cannot fail after a checker has started and leave it running
  // without an owner.
  checkers.reserve(static_cast<size_t>(processors));
  const auto join = [&checkers] {
    while (!checkers.empty()) {
      checkers.back()->WaitFor();
      delete checkers.back();
      checkers.pop_back();
    }
  };
  try {
    for (int i = 0; i < processors; ++i)
      checkers.push_back(new TCheckerThread(false, downloadSettings.total_progress, &mutex, &nextIndex,
                                            &entries, quick, storedTimestampValue));
  } catch (...) {
    // A checker the system could not start: the ones running work on this call's mutex, index and
    // entries, so they end before the failure leaves.
    join();
    throw;
  }
  join();

  // The list's sizes are any 64-bit values: their sum stops at the limits instead of overflowing.
  total = 0;
  // A sum at the maximum stays there when another positive size is added.
  for (const File& entry : entries) {
    if (__builtin_add_overflow(total, entry.size, &total))
      total = entry.size > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  // This removes the old sentinel too, as its size is 0.
  std::erase_if(entries, [](const File& entry) { return entry.size == 0; });
  if (!entries.empty()) entries.push_back(File());

  fields.SetStatusText(u"");
  Synchronize([this] { ApplyFields(); });
}
