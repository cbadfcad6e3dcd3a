#include "platform/os/ShellLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/os/Files.h"
#include "platform/os/NativePath.h"
#include "platform/rtl/Paths.h"

namespace {

// The system's name for a path the launcher gave, made absolute: an entry is read by the desktop,
// which knows nothing of the launcher's current directory.
String AbsoluteNative(const String& path) {
  std::string native = NativePath(path);
  if (native.empty() || native.front() != '/') {
    std::error_code failed;
    const std::filesystem::path current = std::filesystem::current_path(failed);
    if (!failed) native = (current / native).string();
  }
  return Utf8ToString(native);
}

// A NUL cannot stand in an entry's line, and would cut the name short elsewhere.
bool Writable(const String& value) { return value.find(u'\0') == String::npos; }

// Writes all of text to fd.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

String DesktopEntryEscape(const String& value) {
  String escaped;
  for (size_t i = 0; i < value.size(); ++i) {
    switch (const char16_t c = value[i]) {
      case u'\\': escaped += u"\\\\"; break;
      case u'\n': escaped += u"\\n"; break;
      case u'\t': escaped += u"\\t"; break;
      case u'\r': escaped += u"\\r"; break;
      // Readers drop the blanks after "=", so a leading space must be written as an escape.
      case u' ': escaped += i == 0 ? u"\\s" : u" "; break;
      default: escaped += c;
    }
  }
  return escaped;
}

String DesktopEntryExec(const String& program) {
  String quoted = u"\"";
  for (const char16_t c : program) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
    // A lone "%" would start a field code that the desktop replaces with file names.
    if (c == u'%') quoted += u'%';
  }
  quoted += u'"';
  return DesktopEntryEscape(quoted);
}

HRESULT TShellLink::SetName(const String& name) {
  if (!Writable(name)) return E_FAIL;
  name_ = name;
  nameSet_ = true;
  return S_OK;
}

HRESULT TShellLink::SetDescription(const String& description) {
  if (!Writable(description)) return E_FAIL;
  description_ = description;
  return S_OK;
}

HRESULT TShellLink::SetPath(const String& path) {
  if (path.empty() || !Writable(path)) return E_FAIL;
  path_ = AbsoluteNative(path);
  return S_OK;
}

HRESULT TShellLink::SetWorkingDirectory(const String& directory) {
  if (!Writable(directory)) return E_FAIL;
  workingDirectory_ = directory.empty() ? String() : AbsoluteNative(directory);
  return S_OK;
}

HRESULT TShellLink::SetIconLocation(const String& path, int) {
  if (path.empty() || !Writable(path) || !FileExists(path)) return E_FAIL;
  icon_ = AbsoluteNative(path);
  return S_OK;
}

String TShellLink::EntryText(const String& fileName) const {
  const String name = nameSet_ ? name_ : ChangeFileExt(ExtractFileName(fileName), u"");
  String text = u"[Desktop Entry]\nType=Application\nVersion=1.5\n";
  text += u"Name=" + DesktopEntryEscape(name) + u"\n";
  if (!description_.empty()) text += u"Comment=" + DesktopEntryEscape(description_) + u"\n";
  text += u"Exec=" + DesktopEntryExec(path_) + u"\n";
  if (!workingDirectory_.empty()) text += u"Path=" + DesktopEntryEscape(workingDirectory_) + u"\n";
  if (!icon_.empty()) text += u"Icon=" + DesktopEntryEscape(icon_) + u"\n";
  text += u"Terminal=false\n";
  return text;
}

HRESULT TShellLink::Save(const String& fileName, bool) {
  if (path_.empty() || fileName.empty() || !Writable(fileName)) return E_FAIL;
  const std::string target = StringToUtf8(AbsoluteNative(fileName));
  const size_t slash = target.rfind('/');
  if (slash == std::string::npos || slash + 1 == target.size()) return E_FAIL;

  // Hidden and without the entry's extension, so no desktop shows the half-written file.
  std::string temporary = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return E_FAIL;
  const bool written = WriteAll(fd, StringToUtf8(EntryText(fileName))) && fchmod(fd, 0755) == 0 && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return E_FAIL;
  }
  return S_OK;
}
