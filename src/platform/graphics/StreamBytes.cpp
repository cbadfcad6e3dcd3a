/*
 * Moves whole byte vectors out of and into a stream, reading in 64 KB blocks.
 */
#include "platform/graphics/StreamBytes.h"

#include "platform/rtl/Stream.h"

std::vector<uint8_t> ReadRestOfStream(TStream& stream) {
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  for (;;) {
    const int64_t n = stream.Read(block, static_cast<int64_t>(sizeof block));
    // A short block doesn't end the loop, only a count of zero or less.
    if (n <= 0) break;
    bytes.insert(bytes.end(), block, block + n);
  }
  return bytes;
}

void WriteToStream(TStream& stream, const std::vector<uint8_t>& bytes) {
  // An empty vector's data() may be null.
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}
