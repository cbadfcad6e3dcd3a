// The batch interpreter's line reader and word splitter on any "update.bat". Every line is split
// as both code pages would decode it (before and after "chcp 65001"). Beyond not crashing, the
// reader gives back the file's bytes line by line, and a line that is taken holds none of the
// syntax the splitter promises to refuse.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "cmd/ScriptReader.h"
#include "cmd/Tokens.h"
#include "platform/rtl/CodePage.h"

namespace {

// A tab is a separator, and inside quotes part of the word.
bool refusedAnywhere(char16_t ch) { return (ch < 0x20 && ch != u'\t') || ch == u'%'; }
bool refusedOutsideQuotes(char16_t ch) {
  return std::u16string_view(u"&|<^(),;=\"").find(ch) != std::u16string_view::npos;
}

void splitAndCheck(const String& line) {
  std::vector<Token> tokens;
  String error;
  if (!SplitLine(line, tokens, error)) {
    if (error.empty()) FuzzFault("a line was refused without a reason");
    return;
  }
  for (const Token& token : tokens) {
    if (token.kind == Token::Redirect) {
      if (token.text != u">") FuzzFault("a redirection other than \">\"");
      continue;
    }
    for (char16_t ch : token.text) {
      if (refusedAnywhere(ch)) FuzzFault("a taken word holds a control character or \"%\"");
      if (ch == u'"') FuzzFault("a taken word holds a double quote");
      if (token.kind == Token::Bare && (refusedOutsideQuotes(ch) || ch == u' ' || ch == u'\t' || ch == u'>'))
        FuzzFault("a taken unquoted word holds an operator or a separator");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzBoxes();
  FuzzScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = FuzzScratchFolder() + "/update.bat";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size))) FuzzFault("cannot write the script");
  close(fd);

  ScriptReader reader(path);
  const std::string_view file = FuzzBytes(data, size);
  std::size_t at = 0;
  std::string line;
  for (;;) {
    const ScriptReader::Result result = reader.Next(line);
    if (result == ScriptReader::Result::Gone) FuzzFault("the script was lost");
    if (result == ScriptReader::Result::End) break;
    // The line is the file's next bytes, without an LF or CR LF ending.
    if (file.substr(at, line.size()) != line || line.find('\n') != std::string::npos)
      FuzzFault("a line differs from the file's bytes");
    at += line.size();
    if (at < size && file.substr(at, 2) == "\r\n") at += 2;
    else if (at < size && file[at] == '\n') at += 1;
    else if (at < size && file[at] == '\r' && at + 1 == size) at += 1;
    else if (at != size) FuzzFault("a line ended before its ending");
    splitAndCheck(AnsiToString(line));
    splitAndCheck(Utf8ToString(line));
  }
  if (at != size) FuzzFault("the reader stopped before the end of the script");
  return 0;
}
