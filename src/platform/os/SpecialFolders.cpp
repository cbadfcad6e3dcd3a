#include "platform/os/SpecialFolders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/rtl/String.h"

namespace {

// A variable's value when it is set and not empty.
std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool IsNameChar(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The value of a shell assignment as the shell would make it: quotes removed, backslash escapes
// resolved, a $HOME or ${HOME} at its very start replaced by home. Any other expansion ($VAR,
// $(...), `...`) is nothing this file may use, and neither is an unterminated quote: no value then.
std::optional<std::string> ShellValue(std::string_view text, const std::optional<std::string>& home) {
  std::string value;
  bool atStart = true;
  bool inDouble = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' && !inDouble) {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      value.append(text.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '"') {
      inDouble = !inDouble;
      continue;  // "" at the start still leaves the value at its start
    } else if (c == '\\') {
      if (i + 1 >= text.size()) return std::nullopt;
      const char next = text[i + 1];
      // Inside double quotes a backslash escapes only what is special there, else it stays.
      if (inDouble && next != '"' && next != '\\' && next != '$' && next != '`') {
        value += c;
      } else {
        value += next;
        ++i;
      }
    } else if (c == '$') {
      const std::string_view rest = text.substr(i);
      size_t length = 0;
      if (rest.substr(0, 7) == "${HOME}") {
        length = 7;
      } else if (rest.substr(0, 5) == "$HOME" && (rest.size() == 5 || !IsNameChar(rest[5]))) {
        length = 5;
      }
      if (!atStart || length == 0 || !home) return std::nullopt;
      value += *home;
      i += length - 1;
    } else if (c == '`') {
      return std::nullopt;
    } else if (!inDouble && (c == ' ' || c == '\t')) {
      break;  // the assignment's word ends here
    } else {
      value += c;
    }
    atStart = false;
  }
  if (inDouble) return std::nullopt;
  return value;
}

// Leading blanks, then the name, "=", the value; a line starting with "#" is a comment.
std::optional<std::string> DesktopFromUserDirs(const std::string& file, const std::optional<std::string>& home) {
  std::ifstream in(file);
  std::optional<std::string> found;
  std::string line;
  static constexpr std::string_view key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    const std::optional<std::string> value = ShellValue(std::string_view(line).substr(start + key.size()), home);
    // As xdg-user-dirs reads the file: only an absolute folder counts, and the last one wins.
    if (value && !value->empty() && value->front() == '/') found = value;
  }
  return found;
}

std::optional<std::string> DesktopFolder() {
  const std::optional<std::string> home = Environment("HOME");
  std::optional<std::string> configHome = Environment("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (configHome && configHome->front() != '/') configHome.reset();
  if (!configHome && home) configHome = *home + "/.config";
  std::optional<std::string> folder;
  if (configHome) folder = DesktopFromUserDirs(*configHome + "/user-dirs.dirs", home);
  if (!folder && home) folder = *home + "/Desktop";
  if (folder) {
    while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
  }
  return folder;
}

}  // namespace

bool SHGetSpecialFolderPathW(HWND, char16_t* path, int csidl, bool create) {
  if (!path) return false;
  path[0] = u'\0';
  if (csidl != CSIDL_DESKTOPDIRECTORY) return false;
  const std::optional<std::string> folder = DesktopFolder();
  if (!folder || folder->find('\0') != std::string::npos) return false;
  const String name = Utf8ToString(*folder);
  if (name.size() + 1 > static_cast<size_t>(MAX_PATH)) return false;
  // The folder is the file system's own name, so it is used as it is, without NativePath's
  // separator and letter-case rules for the launcher's paths.
  if (create) {
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
  }
  struct stat info {};
  if (stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  name.copy(path, name.size());
  path[name.size()] = u'\0';
  return true;
}
