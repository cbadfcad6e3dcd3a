#pragma once
// A stream held in memory, as large as what was written into it. Memory grows by doubling, so a body
// appended block by block is copied only a logarithmic number of times.

#include <vector>

#include "platform/rtl/Stream.h"

class TMemoryStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  // Writing past the end first fills the gap with zero bytes.
  int64_t Write(const void* buffer, int64_t count) override;
  // Any position may be set; reading or writing from a negative one moves nothing.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Growing adds zero bytes; a position beyond the new end moves to the end.
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return size_; }

  // The stream's bytes, Size() of them; null while nothing was ever held. Valid until the next
  // Write, SetSize or Clear.
  void* Memory() { return buffer_.empty() ? nullptr : buffer_.data(); }
  const void* Memory() const { return buffer_.empty() ? nullptr : buffer_.data(); }
  // Empties the stream, frees its memory and rewinds it.
  void Clear();

private:
  // Makes room for at least capacity bytes; EOutOfMemory when the memory is not there.
  void Reserve(int64_t capacity);
  void Resize(int64_t newSize);

  std::vector<char> buffer_;  // capacity; bytes from size_ on are not part of the stream
  int64_t size_ = 0;
  int64_t position_ = 0;
};
