#include "Units/PartFile.h"

#include <atomic>

#include "platform/os/Process.h"
#include "platform/rtl/Convert.h"

bool PartReplaceable(const String& target) {
  const HANDLE probe = CreateFileW(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return true;
  }
  return GetLastError() == ERROR_FILE_NOT_FOUND;
}

HANDLE CreatePart(const String& target, DWORD share, String& name) {
  // Shared by the threads that decode streams side by side: no two of them try the same name.
  static std::atomic<unsigned> counter{0};
  const size_t slash = target.find_last_of(u"\\/");
  const String folder = slash == String::npos ? String() : target.substr(0, slash + 1);
  String base = slash == String::npos ? target : target.substr(slash + 1);
  // Short enough that the suffix can never make the name too long for the file system.
  if (base.size() > 60) {
    size_t kept = 60;
    if (base[kept - 1] >= 0xD800 && base[kept - 1] <= 0xDBFF) --kept;  // never half a surrogate pair
    base.resize(kept);
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const String candidate = folder + u"." + base + u".part-" + IntToStr(GetCurrentProcessId()) + u"-" +
                             IntToStr(++counter);
    const HANDLE file =
        CreateFileW(candidate, GENERIC_WRITE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      name = candidate;
      return file;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}
