#pragma once
// One entry's whole bzip2 stream of a batch reply, decoded on a worker of its own: checked, written
// to a temporary file beside the entry's file and hashed. Whatever does not fit what the list
// announced fails the job, and the reply goes back to the one-decoder path from this entry on,
// which then meets the fault as it always did.

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "Units/DownloaderThread.h"  // MD5 and bzip2 as the engine uses them, String, HANDLE

class StreamJob {
public:
  // The stream's bytes, in the pieces they arrived in, and the file it is meant to replace. The
  // pieces must stay until the job is done.
  StreamJob(String target, std::vector<std::pair<const char*, uint32_t>> input);
  StreamJob(const StreamJob&) = delete;
  StreamJob& operator=(const StreamJob&) = delete;

  // The work, on a worker: the stream begins as bzip2 does, ends with its last byte and not before,
  // and every byte it yields is written. On any failure, or once cancelled, its temporary file is
  // removed again and Written() stays false.
  void Run();
  // Asks a running or waiting job to stop at its next output block.
  void Cancel() { cancelled_.store(true); }

  // Readable once done (the pool says when): whether the whole stream was written, where to, and
  // the digest of what was written.
  bool Written() const { return written_; }
  const String& PartName() const { return partName_; }
  const unsigned char* Digest() const { return digest_; }
  const String& Target() const { return target_; }

private:
  friend class DecodePool;

  // Opens the temporary file and decodes into it; false on any failure, the file left for Run.
  bool attempt();
  // The decoding itself, into the open file; false on any failure.
  bool decode(HANDLE file, bz_stream& stream, MD5_CTX& digest);

  const String target_;
  const std::vector<std::pair<const char*, uint32_t>> input_;
  std::atomic<bool> cancelled_{false};
  bool written_ = false;
  String partName_;
  unsigned char digest_[16] = {};
  // Set by the pool, under its lock, once Run has returned.
  bool ran_ = false;
};
