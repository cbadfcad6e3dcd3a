/*
 * Builds all-or-error transfers, a size query and block copying on the virtual Read, Write and
 * Seek of a concrete stream.
 */
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/Exceptions.h"

int64_t TStream::Size() {
  // Measures by moving to the end, so the old position is noted first and restored afterwards.
  const int64_t position = Seek(0, soFromCurrent);
  const int64_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(u"Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(u"Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kBlock = 65536;
  std::vector<char> block(static_cast<size_t>(std::clamp<int64_t>(count, 0, kBlock)));
  for (int64_t left = count; left > 0;) {
    // 150000 bytes go as 65536, 65536 and 18928. A failure midway raises an error and leaves the
    // earlier blocks written.
    const int64_t n = std::min(left, kBlock);
    source.ReadBuffer(block.data(), n);
    WriteBuffer(block.data(), n);
    left -= n;
  }
  return count;
}
