#pragma once
// A reply body put together from served files and literal texts; files are read block by block as
// the reply goes out, so large fixtures are never held in memory.

#include "server/Fault.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class ReplyBody {
 public:
  ReplyBody() = default;
  ReplyBody(const ReplyBody&) = delete;
  ReplyBody& operator=(const ReplyBody&) = delete;
  ~ReplyBody();

  void AddFile(const std::filesystem::path& path, std::size_t size);
  void AddText(std::string text);

  // Applies the body changes of fault (not its status or cut).
  void Apply(const Fault& fault);

  std::size_t Size() const;

  // Copies up to length bytes from offset into out and returns how many; 0 at the end, or when a
  // file cannot be read.
  std::size_t Read(std::size_t offset, char* out, std::size_t length);

 private:
  struct Piece {
    std::filesystem::path file;  // empty for a text piece
    std::string text;
    std::size_t size = 0;
    int fd = -1;                 // opened on first read
  };
  void TruncateTo(std::size_t length);

  std::vector<Piece> pieces_;
  std::optional<std::size_t> damageAt_;
};
