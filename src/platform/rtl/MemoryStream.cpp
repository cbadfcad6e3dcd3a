/*
 * Keeps the stream's bytes in a vector whose size is the capacity, while size_ marks where the
 * content ends and position_ may lie outside it. Write and Resize call Reserve before they touch
 * the bytes, and that may move the buffer. Bytes past size_ can hold old data, so whichever of the
 * two extends the content zeroes the gap it exposes.
 */
#include "platform/rtl/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/rtl/Exceptions.h"

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (position_ < 0 || count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, buffer_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  // Comparing against the maximum minus position_ keeps the sum below from overflowing.
  if (position_ < 0 || count <= 0 || count > std::numeric_limits<int64_t>::max() - position_) return 0;
  const int64_t end = position_ + count;
  if (end > size_) {
    Reserve(end);
    // With size 10 and position 15, a write of 5 bytes zeroes bytes 10 to 14, fills 15 to 19 and
    // leaves size 20.
    if (position_ > size_) std::fill(buffer_.begin() + size_, buffer_.begin() + position_, char{0});
    size_ = end;
  }
  std::memcpy(buffer_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soFromBeginning: position_ = offset; break;
    case soFromCurrent: position_ += offset; break;
    case soFromEnd: position_ = size_ + offset; break;
  }
  return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  Resize(std::max<int64_t>(newSize, 0));
  if (position_ > size_) position_ = size_;
}

void TMemoryStream::Clear() {
  // Swapping with an empty vector releases the memory; clear() would keep the allocation.
  std::vector<char>().swap(buffer_);
  size_ = 0;
  position_ = 0;
}

void TMemoryStream::Reserve(int64_t capacity) {
  const auto have = static_cast<int64_t>(buffer_.size());
  if (capacity <= have) return;
  // Doubles unless that would overflow: from 4096, a request for 5000 gives 8192. The first
  // allocation is at least 4096.
  const int64_t grown = have > std::numeric_limits<int64_t>::max() / 2 ? capacity : have * 2;
  try {
    buffer_.resize(static_cast<size_t>(std::max({capacity, grown, int64_t{4096}})));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(u"Out of memory");
  } catch (const std::length_error&) {
    throw EOutOfMemory(u"Out of memory");
  }
}

void TMemoryStream::Resize(int64_t newSize) {
  Reserve(newSize);
  // Bytes left behind by an earlier, larger size must not reappear as content.
  if (newSize > size_) std::fill(buffer_.begin() + size_, buffer_.begin() + newSize, char{0});
  size_ = newSize;
}
