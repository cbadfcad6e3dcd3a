/*
 * Holds a reply body as a row of pieces, file ranges or texts, that read as one run of bytes.
 * Pieces are added first, Apply then changes them for a fault, and Read copies from an offset,
 * opening each file on first use. Descriptors stay open between reads and belong to the body,
 * which closes them when a piece is cut away or the body is destroyed.
 */
#include "server/ReplyBody.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

ReplyBody::~ReplyBody() {
  for (Piece& piece : pieces_)
    if (piece.fd >= 0) ::close(piece.fd);
}

void ReplyBody::AddFile(const std::filesystem::path& path, std::size_t size) {
  Piece piece;
  piece.file = path;
  piece.size = size;
  pieces_.push_back(std::move(piece));
}

void ReplyBody::AddText(std::string text) {
  Piece piece;
  // The size is taken before the text is moved away.
  piece.size = text.size();
  piece.text = std::move(text);
  pieces_.push_back(std::move(piece));
}

void ReplyBody::Apply(const Fault& fault) {
  if (fault.body) {
    // Dropping all pieces first makes the new text replace the body; an empty text is valid and
    // leaves size 0.
    TruncateTo(0);
    AddText(*fault.body);
  }
  if (fault.truncateTo) TruncateTo(*fault.truncateTo);
  if (fault.damageAt) damageAt_ = fault.damageAt;
  if (!fault.append.empty()) AddText(fault.append);
}

void ReplyBody::TruncateTo(std::size_t length) {
  std::vector<Piece> kept;
  for (Piece& piece : pieces_) {
    if (length == 0) {
      if (piece.fd >= 0) ::close(piece.fd);
      continue;
    }
    // Cutting pieces of 100 and 50 bytes to 120 keeps the first whole and 20 bytes of the second;
    // a length beyond the total changes nothing.
    piece.size = std::min(piece.size, length);
    if (piece.file.empty()) piece.text.resize(piece.size);
    length -= piece.size;
    kept.push_back(std::move(piece));
  }
  pieces_ = std::move(kept);
}

std::size_t ReplyBody::Size() const {
  std::size_t total = 0;
  for (const Piece& piece : pieces_) total += piece.size;
  return total;
}

std::size_t ReplyBody::Read(std::size_t offset, char* out, std::size_t length) {
  // Clamping the offset first keeps the unsigned subtraction from wrapping when it lies past the
  // end.
  length = std::min(length, Size() - std::min(offset, Size()));
  std::size_t start = 0;
  for (Piece& piece : pieces_) {
    if (offset >= start + piece.size) {
      start += piece.size;
      continue;
    }
    // With pieces of 100 and 50 bytes, offset 120 skips the first and starts at byte 20 of the
    // second. A read stops at the piece's end, so callers must repeat it for the rest.
    std::size_t within = offset - start;
    std::size_t count = std::min(length, piece.size - within);
    if (piece.file.empty()) {
      std::memcpy(out, piece.text.data() + within, count);
    } else {
      if (piece.fd < 0) piece.fd = ::open(piece.file.c_str(), O_RDONLY | O_CLOEXEC);
      ssize_t got = piece.fd < 0 ? -1 : ::pread(piece.fd, out, count, static_cast<off_t>(within));
      // A file that cannot be opened or has become shorter gives 0, the same result as the end of
      // the body.
      if (got <= 0) return 0;
      count = static_cast<std::size_t>(got);
    }
    // The damaged offset counts from the start of the whole body, so it is flipped only in the
    // read that covers it.
    if (damageAt_ && *damageAt_ >= offset && *damageAt_ < offset + count)
      out[*damageAt_ - offset] = static_cast<char>(~out[*damageAt_ - offset]);
    return count;
  }
  return 0;
}
