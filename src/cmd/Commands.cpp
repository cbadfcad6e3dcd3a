#include "cmd/Commands.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/os/Files.h"
#include "platform/os/Spawn.h"
#include "platform/rtl/Paths.h"

namespace {

using Args = std::vector<Token>;

bool refuse(String& reason, String text) {
  reason = std::move(text);
  return false;
}

bool syntaxError(String& reason) { return refuse(reason, u"the syntax of the command is not supported"); }

// Command words and switches are not case-sensitive, as on Windows; only ASCII letters occur in them.
bool sameWord(const String& a, const String& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isBare(const Token& t, const String& word) { return t.kind == Token::Bare && sameWord(t.text, word); }

// A decimal number of one to ten digits within [1, max].
bool parseNumber(const Token& t, std::uint64_t max, std::uint64_t& value) {
  if (t.kind != Token::Bare || t.text.empty() || t.text.size() > 10) return false;
  value = 0;
  for (char16_t c : t.text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  return value >= 1 && value <= max;
}

String quoted(const String& name) { return u"\"" + name + u"\""; }

// The file layer's error code, with a word on the ones a script meets.
String errorText(DWORD code) {
  String text;
  switch (code) {
    case ERROR_FILE_NOT_FOUND: text = u"file not found"; break;
    case ERROR_PATH_NOT_FOUND: text = u"path not found"; break;
    case ERROR_ACCESS_DENIED: text = u"access denied"; break;
    case ERROR_SHARING_VIOLATION: text = u"the file is in use"; break;
    case ERROR_ALREADY_EXISTS: text = u"a file of that name exists"; break;
    case ERROR_INVALID_NAME: text = u"invalid name"; break;
    default: text = u"system error"; break;
  }
  return text + u" (error " + Utf8ToString(std::to_string(code)) + u")";
}

// A file name as del and ren take it: Windows would expand wildcards, which we never do.
bool plainFileName(const Token& t, String& reason) {
  if (t.kind == Token::Redirect || t.text.empty()) return syntaxError(reason);
  if (t.text.find_first_of(u"*?") != String::npos) return refuse(reason, u"wildcards are not supported");
  return true;
}

// "@echo off": nothing is ever echoed, so there is nothing to switch off.
bool runEcho(const Args& args, ScriptState&, String& reason) {
  if (args.size() != 1 || !isBare(args[0], u"off")) return syntaxError(reason);
  return true;
}

// "chcp 65001": the following lines are UTF-8.
bool runChcp(const Args& args, ScriptState& state, String& reason) {
  if (args.size() != 1 || args[0].kind != Token::Bare) return syntaxError(reason);
  if (args[0].text != u"65001") return refuse(reason, u"only code page 65001 is supported");
  state.utf8 = true;
  return true;
}

// "taskkill /PID n": a close request, never a forced end.
bool runTaskkill(const Args& args, ScriptState&, String& reason) {
  std::uint64_t pid = 0;
  if (args.size() != 2 || !isBare(args[0], u"/PID")) return syntaxError(reason);
  if (!parseNumber(args[1], INT_MAX, pid)) return refuse(reason, u"not a process id");
  if (kill(static_cast<pid_t>(pid), SIGTERM) == 0) return true;
  if (errno == ESRCH) return refuse(reason, u"no process with this id");
  if (errno == EPERM) return refuse(reason, u"not permitted to close this process");
  return refuse(reason, u"the close request failed");
}

// "ping 127.0.0.1 -n N > nul": N echo requests one second apart, that is a wait of N - 1 seconds.
bool runPing(const Args& args, ScriptState&, String& reason) {
  std::uint64_t count = 0;
  if (args.size() != 5 || !isBare(args[0], u"127.0.0.1") || !isBare(args[1], u"-n") ||
      args[3].kind != Token::Redirect || !isBare(args[4], u"nul"))
    return syntaxError(reason);
  if (!parseNumber(args[2], UINT32_MAX, count)) return refuse(reason, u"not a request count");
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(count - 1);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  return true;
}

// "del name": one file, relative to the working directory.
bool runDel(const Args& args, ScriptState&, String& reason) {
  if (args.size() != 1) return syntaxError(reason);
  const Token& name = args[0];
  if (!plainFileName(name, reason)) return false;
  if (name.kind == Token::Bare && name.text[0] == u'/') return refuse(reason, u"switches are not supported");
  if (!DeleteFileW(name.text))
    return refuse(reason, u"cannot delete " + quoted(name.text) + u": " + errorText(GetLastError()));
  return true;
}

// "ren "path" "name"": the new name stays in the file's folder, and an existing file of that name is
// never replaced.
bool runRen(const Args& args, ScriptState&, String& reason) {
  if (args.size() != 2 || args[0].kind != Token::Quoted || args[1].kind != Token::Quoted)
    return syntaxError(reason);
  if (!plainFileName(args[0], reason) || !plainFileName(args[1], reason)) return false;
  const String& name = args[1].text;
  if (name.find_first_of(u"\\/:") != String::npos || name == u"." || name == u"..")
    return refuse(reason, u"the new name must be a plain file name");
  if (!MoveFileW(args[0].text, ExtractFilePath(args[0].text) + name))
    return refuse(reason, u"cannot rename " + quoted(args[0].text) + u": " + errorText(GetLastError()));
  return true;
}

// "start "" "path"": the program runs on its own, in our working directory; we do not wait for it.
bool runStart(const Args& args, ScriptState&, String& reason) {
  if (args.size() != 2 || args[0].kind != Token::Quoted || !args[0].text.empty() ||
      args[1].kind != Token::Quoted || args[1].text.empty())
    return syntaxError(reason);
  if (!StartDetachedProcess(args[1].text, {}, {}))
    return refuse(reason, u"cannot start " + quoted(args[1].text));
  return true;
}

struct Command {
  const char16_t* name;
  bool (*run)(const Args& args, ScriptState& state, String& reason);
};

const Command commands[] = {
    {u"echo", runEcho}, {u"chcp", runChcp}, {u"taskkill", runTaskkill}, {u"ping", runPing},
    {u"del", runDel},   {u"ren", runRen},   {u"start", runStart},
};

}  // namespace

bool RunCommand(const std::vector<Token>& words, ScriptState& state, String& reason) {
  if (words[0].kind != Token::Bare) return refuse(reason, u"unknown command " + quoted(words[0].text));
  // A leading "@" only keeps the Windows interpreter from echoing the line.
  String name = words[0].text;
  if (!name.empty() && name[0] == u'@') name.erase(0, 1);
  const Args args(words.begin() + 1, words.end());
  for (const Command& command : commands) {
    if (sameWord(name, command.name)) return command.run(args, state, reason);
  }
  return refuse(reason, u"unknown command " + quoted(name));
}
