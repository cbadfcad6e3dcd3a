#include "platform/os/Shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os/Files.h"
#include "platform/os/Spawn.h"

namespace {

HINSTANCE AsInstance(int code) { return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(code)); }

// The verb in any letter case; the empty verb is the default one, which is "open".
bool IsOpenVerb(const String& operation) {
  if (operation.empty()) return true;
  static constexpr std::u16string_view open = u"open";
  if (operation.size() != open.size()) return false;
  for (size_t i = 0; i < open.size(); ++i) {
    char16_t c = operation[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != open[i]) return false;
  }
  return true;
}

// The PATH folders in order, only absolute ones; the system's default search path when PATH is unset.
std::string SearchPath() {
  if (const char* path = std::getenv("PATH")) return path;
  const size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string fallback(size, '\0');
  confstr(_CS_PATH, fallback.data(), size);
  fallback.resize(size - 1);
  return fallback;
}

// First regular, executable file of that name in an absolute PATH folder; empty when there is none.
std::string FindInPath(std::string_view name) {
  const std::string path = SearchPath();
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string folder = path.substr(start, end - start);
    start = end + 1;
    // An empty or relative entry means a folder that depends on where the launcher was started.
    if (folder.empty() || folder.front() != '/') continue;
    if (folder.back() != '/') folder += '/';
    const std::string candidate = folder + std::string(name);
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, const String& operation, const String& file, const String&,
                        const String& directory, int) {
  if (!IsOpenVerb(operation)) return AsInstance(SE_ERR_NOASSOC);
  if (file.empty() || file.find(u'\0') != String::npos) return AsInstance(SE_ERR_FNF);
  const std::string opener = FindInPath("xdg-open");
  if (opener.empty()) return AsInstance(SE_ERR_FNF);
  if (!directory.empty() && !DirectoryExists(directory)) return AsInstance(SE_ERR_PNF);

  const String target = file.front() == u'-' ? u"./" + file : file;
  if (!StartDetachedProcess(Utf8ToString(opener), {target}, directory)) return AsInstance(SE_ERR_ACCESSDENIED);
  return AsInstance(SE_OPEN_STARTED);
}

bool ShellExecuteSucceeded(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result) > 32; }

bool StartProgram(const String& path, const String& workingDirectory) {
  return StartDetachedProcess(path, {}, workingDirectory);
}
