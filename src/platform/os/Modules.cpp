#include "platform/os/Modules.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/os/NativePath.h"

namespace {

// The kernel writes a newline in a mapped name as \012 and leaves every other byte as it is.
std::string UnescapeMapsName(const std::string& name) {
  std::string plain;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 4, "\\012") == 0) {
      plain += '\n';
      i += 3;
    } else {
      plain += name[i];
    }
  }
  return plain;
}

}  // namespace

HMODULE GetModuleHandleW(const String& path) {
  if (path.empty() || path.find(u'\0') != String::npos) return nullptr;
  struct stat wanted {};
  if (stat(NativePath(path).c_str(), &wanted) != 0 || !S_ISREG(wanted.st_mode)) return nullptr;

  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::set<std::string> different;  // mapped names already found to be other files
  while (std::getline(maps, line)) {
    // start-end perms offset dev inode name; the name starts at the first "/" after the inode.
    std::istringstream fields(line);
    std::string range, perms, offset, device;
    unsigned long long inode = 0;
    if (!(fields >> range >> perms >> offset >> device >> inode) || inode == 0) continue;
    const size_t slash = line.find('/', static_cast<size_t>(fields.tellg()));
    if (slash == std::string::npos) continue;
    const std::string name = UnescapeMapsName(line.substr(slash));
    if (different.count(name)) continue;
    // A file replaced or removed since it was mapped is no longer the file at its name.
    struct stat mapped {};
    if (stat(name.c_str(), &mapped) != 0 || mapped.st_dev != wanted.st_dev || mapped.st_ino != wanted.st_ino) {
      different.insert(name);
      continue;
    }
    const std::uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    return reinterpret_cast<HMODULE>(start);
  }
  return nullptr;
}
