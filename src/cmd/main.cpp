// cmd SCRIPT: the batch interpreter that runs the self-update's "update.bat" after the launcher has
// ended. It knows exactly the commands that script uses (Commands.h) and never hands a line to a
// shell. Each failing line is reported on standard error and the script goes on with the next one.
// Exit code 0 when every line ran, 1 otherwise.

#include <cstdio>
#include <string>
#include <vector>

#include "cmd/Commands.h"
#include "cmd/ScriptReader.h"
#include "cmd/Tokens.h"
#include "platform/os/NativePath.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/String.h"

namespace {

void report(const std::string& text) { std::fputs((text + "\n").c_str(), stderr); }

// Runs one decoded line; a blank line is nothing to run.
bool runLine(const String& line, ScriptState& state, String& reason) {
  std::vector<Token> words;
  if (!SplitLine(line, words, reason)) return false;
  return words.empty() || RunCommand(words, state, reason);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    report("usage: cmd SCRIPT");
    return 1;
  }
  const std::string script = argv[1];
  ScriptReader reader(NativePath(Utf8ToString(script)));
  ScriptState state;
  bool failed = false;
  std::string bytes;
  for (int number = 1;; ++number) {
    const ScriptReader::Result result = reader.Next(bytes);
    if (result == ScriptReader::Result::End) break;
    if (result == ScriptReader::Result::Gone) {
      // Before the first line that is a failure; later it is how a script that deletes itself ends.
      report(script + ": The batch file cannot be found.");
      failed = failed || number == 1;
      break;
    }
    const String line = state.utf8 ? Utf8ToString(bytes) : AnsiToString(bytes);
    String reason;
    if (!runLine(line, state, reason)) {
      report(script + ":" + std::to_string(number) + ": " + StringToUtf8(line) + ": " + StringToUtf8(reason));
      failed = true;
    }
  }
  return failed ? 1 : 0;
}
