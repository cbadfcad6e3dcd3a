#include "Units/StreamJob.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/mman.h>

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

// The decompressor's large tables come straight from the system and go back to it when the stream
// ends: a worker that decoded one large block must not keep its pages for the rest of the process,
// as the allocator's per-thread heaps would, once for every worker.
constexpr size_t mappedFrom = 256 * 1024;
struct Allocation {
  size_t size;
  bool mapped;
  alignas(16) unsigned char bytes[1];
};
constexpr size_t headerSize = offsetof(Allocation, bytes);

void* allocate(void*, int items, int size) {
  const size_t total = headerSize + static_cast<size_t>(items) * static_cast<size_t>(size);
  const bool mapped = total >= mappedFrom;
  void* memory = mapped ? mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                        : std::malloc(total);
  if (memory == MAP_FAILED || memory == nullptr) return nullptr;
  Allocation* a = static_cast<Allocation*>(memory);
  a->size = total;
  a->mapped = mapped;
  return a->bytes;
}

void release(void*, void* bytes) {
  if (!bytes) return;
  Allocation* a = reinterpret_cast<Allocation*>(static_cast<unsigned char*>(bytes) - headerSize);
  if (a->mapped) munmap(a, a->size);
  else std::free(a);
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
  stream.bzalloc = allocate;
  stream.bzfree = release;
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
