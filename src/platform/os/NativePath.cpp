#include "platform/os/NativePath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <string_view>

namespace {

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Names compare as the Windows file system compares them: each character upper-cased on its own.
std::u32string foldedName(std::u16string_view name) {
  std::u32string out;
  out.reserve(name.size());
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(name.data(), i, length, c);
    out.push_back(static_cast<char32_t>(u_toupper(c)));
  }
  return out;
}

// False for a name that is not valid UTF-8: such an entry can be reached by its exact name only.
bool foldedUtf8(std::string_view name, std::u32string& out) {
  out.clear();
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
    out.push_back(static_cast<char32_t>(u_toupper(c)));
  }
  return true;
}

// The entry of dir ("" for the current directory, else ending in "/") that equals name but for
// letter case; empty when there is none.
std::string caseVariant(const std::string& dir, std::u16string_view name) {
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (!listing) return {};
  const std::u32string wanted = foldedName(name);
  std::u32string folded;
  std::string best;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (!foldedUtf8(entryName, folded) || folded != wanted) continue;
    if (best.empty() || entryName < best) best = entryName;
  }
  closedir(listing);
  return best;
}

}  // namespace

std::string NativePath(const String& path, bool matchLastName) {
  std::string out;
  if (!path.empty() && isSeparator(path.front())) out = "/";
  // Once a name is missing nothing below it can exist, so the rest is taken as written.
  bool matching = true;
  size_t pos = 0;
  while (pos < path.size()) {
    if (isSeparator(path[pos])) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::u16string_view name = std::u16string_view(path).substr(pos, end - pos);
    size_t next = end;
    while (next < path.size() && isSeparator(path[next])) ++next;
    const bool last = next == path.size();

    std::string part = StringToUtf8(name);
    if (matching && name != u"." && name != u".." && (matchLastName || !last)) {
      struct stat st;
      const std::string exact = out + part;
      if (lstat(exact.c_str(), &st) != 0) {
        // Only a name that is certainly absent is matched; an unreadable one is left as written.
        std::string variant = errno == ENOENT ? caseVariant(out, name) : std::string();
        if (variant.empty()) {
          matching = false;
        } else {
          part = std::move(variant);
        }
      }
    }
    out += part;
    if (next > end) out += '/';
    pos = next;
  }
  return out;
}
