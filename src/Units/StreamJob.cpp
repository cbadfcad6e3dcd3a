#include "Units/StreamJob.h"

#include <cstring>
#include <memory>

#include "Units/OutputPipe.h"
#include "Units/PartFile.h"

namespace {

// "BZh" and the block size digit, then the magic of a first block or of the stream's end.
bool beginsAsBzip2(const std::vector<std::pair<const char*, uint32_t>>& input) {
  unsigned char head[10];
  size_t have = 0;
  for (const auto& [bytes, length] : input) {
    const size_t take = std::min<size_t>(sizeof head - have, length);
    std::memcpy(head + have, bytes, take);
    have += take;
    if (have == sizeof head) break;
  }
  if (have < sizeof head) return false;
  if (std::memcmp(head, "BZh", 3) != 0 || head[3] < '1' || head[3] > '9') return false;
  static const unsigned char block[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  static const unsigned char end[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  return std::memcmp(head + 4, block, 6) == 0 || std::memcmp(head + 4, end, 6) == 0;
}

}  // namespace

StreamJob::StreamJob(String target, std::vector<std::pair<const char*, uint32_t>> input)
    : target_(std::move(target)), input_(std::move(input)) {}

void StreamJob::Run() {
  try {
    written_ = attempt();
  } catch (...) {
    written_ = false;
  }
  if (written_ || partName_.empty()) return;
  DeleteFileW(partName_);
  partName_.clear();
}

bool StreamJob::attempt() {
  if (cancelled_.load() || !beginsAsBzip2(input_) || !PartReplaceable(target_)) return false;
  const HANDLE file = CreatePart(target_, FILE_SHARE_READ, partName_);
  if (file == INVALID_HANDLE_VALUE) return false;
  bz_stream stream{};
  MD5_CTX digest;
  bool done = false;
  if (BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK) {
    try {
      done = MD5_Init(&digest) && decode(file, stream, digest);
    } catch (...) {
      done = false;
    }
    BZ2_bzDecompressEnd(&stream);
  }
  if (!CloseHandle(file)) done = false;
  if (done) MD5_Final(digest_, &digest);
  return done;
}

bool StreamJob::decode(HANDLE file, bz_stream& stream, MD5_CTX& digest) {
  const std::unique_ptr<char[]> out(new char[OutputPipe::blockSize]);
  size_t piece = 0;
  stream.next_in = nullptr;
  stream.avail_in = 0;
  for (;;) {
    if (cancelled_.load()) return false;
    // The next piece once this one is used up; none left means the stream ended too late.
    while (stream.avail_in == 0 && piece < input_.size()) {
      stream.next_in = const_cast<char*>(input_[piece].first);
      stream.avail_in = input_[piece].second;
      ++piece;
    }
    stream.next_out = out.get();
    stream.avail_out = OutputPipe::blockSize;
    const int result = BZ2_bzDecompress(&stream);
    const unsigned produced = OutputPipe::blockSize - stream.avail_out;
    if (produced > 0) {
      MD5_Update(&digest, out.get(), produced);
      DWORD count = 0;
      if (!WriteFile(file, out.get(), produced, &count, nullptr) || count != produced) return false;
    }
    // The stream's end must come with its last byte: none left over, in this piece or after it.
    if (result == BZ_STREAM_END) return stream.avail_in == 0 && piece == input_.size();
    if (result != BZ_OK) return false;
    // Every byte taken and nothing more to yield: the stream is cut short.
    if (stream.avail_in == 0 && piece == input_.size() && produced == 0) return false;
  }
}
