#include "Units/Misc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/NativePath.h"
#include "platform/os/Process.h"
#include "platform/os/Resources.h"
#include "platform/os/ShellLink.h"
#include "platform/os/SpecialFolders.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Paths.h"

namespace {

// The file the launcher's icon is written to, beside the launcher.
constexpr const char16_t* iconFileName = u"drakmoor-launcher.png";
// The icon's resource (RCDATA) in the executable.
constexpr const char16_t* iconResourceName = u"ICON";

// The platform's assertion text: what failed, then the source file and line.
String assertionMessage(const char* file, int line) {
  return u"Assertion failure (" + ExtractFileName(S(file)) + u", line " + IntToStr(line) + u")";
}

#define MISC_ASSERT(cond)                                                           \
  do {                                                                              \
    if (!(cond)) throw EAssertionFailed(assertionMessage(__FILE__, __LINE__));      \
  } while (0)

// A name that lands in the desktop folder itself: no separator takes it elsewhere, and no NUL cuts
// the file name short at the system's interface.
bool plainFileName(const String& name) {
  return name.find_first_of(u"/\\") == String::npos && name.find(u'\0') == String::npos;
}

std::vector<std::uint8_t> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes bytes as a new file in the target's folder and renames it over the target, so the target
// is never seen half-written. False when either step fails; no new file stays behind then.
bool replaceFile(const std::string& target, const std::uint8_t* bytes, std::size_t size) {
  const std::string temporary = target + ".new-" + std::to_string(GetCurrentProcessId());
  ::unlink(temporary.c_str());  // one a killed start left behind
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = ::close(fd) == 0 && done == size;
  if (written && std::rename(temporary.c_str(), target.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace

namespace Misc {

String ProgramIconFile(const String& target) {
  const String icon = ExtractFilePath(target) + iconFileName;
  const HRSRC found = FindResourceW(HInstance, iconResourceName, RT_RCDATA);
  if (!found) return icon;
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(HInstance, found)));
  const std::size_t size = SizeofResource(HInstance, found);
  const std::string native = NativePath(icon);
  const std::vector<std::uint8_t> present = readWhole(native);
  if (present.size() != size || !std::equal(present.begin(), present.end(), bytes)) replaceFile(native, bytes, size);
  return icon;
}

void CreateDesktopIcon(String target, String name, String workingDirectory, String description) {
  if (name.empty() || !plainFileName(name)) return;
  char16_t folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_DESKTOPDIRECTORY, false)) return;
  const String linkPath = String(folder) + PathDelim + name + u".desktop";

  TShellLink link;
  link.SetDescription(description);
  link.SetPath(target);
  link.SetWorkingDirectory(workingDirectory);
  MISC_ASSERT(link.SetIconLocation(ProgramIconFile(target), 0) == S_OK);
  // A link that cannot be saved is simply missing.
  link.Save(linkPath, false);
}

}  // namespace Misc
