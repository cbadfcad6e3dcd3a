#include "platform/graphics/StreamBytes.h"

#if __has_include("platform/rtl/Stream.h")
#include "platform/rtl/Stream.h"

std::vector<uint8_t> ReadRestOfStream(TStream& stream) {
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  for (;;) {
    auto n = stream.Read(block, static_cast<int64_t>(sizeof block));
    if (n <= 0) break;
    bytes.insert(bytes.end(), block, block + n);
  }
  return bytes;
}

void WriteToStream(TStream& stream, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}
#else
#include "platform/graphics/Graphic.h"
// Streams arrive with the rtl; until then pictures load from memory only.
std::vector<uint8_t> ReadRestOfStream(TStream&) { throw EInvalidGraphic(u"Streams are not available"); }
void WriteToStream(TStream&, const std::vector<uint8_t>&) { throw EInvalidGraphic(u"Streams are not available"); }
#endif
