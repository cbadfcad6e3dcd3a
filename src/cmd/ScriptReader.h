#pragma once
// Reads a script one line at a time the way the Windows interpreter does: the file is opened anew for
// every line and read from where the last line ended. A script that deletes itself therefore ends
// after that line, and one that is rewritten while it runs goes on at the same byte offset.

#include <cstdint>
#include <string>
#include <utility>

class ScriptReader {
public:
  explicit ScriptReader(std::string nativePath) : path_(std::move(nativePath)) {}

  enum class Result {
    Line,  // a line was read
    End,   // the script has no more lines
    Gone,  // the script can no longer be opened
  };

  // The next line's bytes, without its LF or CR LF ending. The last line needs no ending.
  Result Next(std::string& line);

private:
  std::string path_;
  std::uint64_t offset_ = 0;
};
