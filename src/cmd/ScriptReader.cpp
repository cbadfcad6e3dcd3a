/*
 * Next reads blocks from offset_ until a line feed, the end or a read error, then moves offset_
 * on.
 */
#include "cmd/ScriptReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

ScriptReader::Result ScriptReader::Next(std::string& line) {
  line.clear();
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result::Gone;
  char buffer[4096];
  bool ended = false;
  bool any = false;
  while (!ended) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or a read error, which ends the script as the end does
    any = true;
    ssize_t used = 0;
    while (used < n && !ended) ended = buffer[used++] == '\n';
    line.append(buffer, static_cast<size_t>(ended ? used - 1 : used));
    // Bytes after the line feed are not counted: "ab", LF, "cd" adds 3, and the next call rereads
    // "cd".
    offset_ += static_cast<std::uint64_t>(used);
  }
  close(fd);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A blank line still counts as a Line, because its ending was read.
  return any ? Result::Line : Result::End;
}
