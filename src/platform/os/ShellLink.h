#pragma once
// A shortcut to a program, saved as a freedesktop Desktop Entry (Type=Application, Version 1.5):
// what the desktop shows as a startable icon. Shaped like the platform's shell-link object with its
// file interface, so the launcher's code sets the same fields in the same order.

#include "platform/os/ComTypes.h"
#include "platform/rtl/String.h"

class TShellLink {
public:
  // The entry's Name (what the desktop shows). When never set, Save uses the saved file's name
  // without its extension.
  HRESULT SetName(const String& name);
  // The entry's Comment.
  HRESULT SetDescription(const String& description);
  // The program the entry starts, with no arguments (through NativePath, made absolute).
  HRESULT SetPath(const String& path);
  // The folder the program starts in (through NativePath, made absolute); empty: no Path key.
  HRESULT SetWorkingDirectory(const String& directory);
  // The icon: an existing file (through NativePath, made absolute). index is not used, a desktop
  // entry names an icon file or theme name only. E_FAIL, changing nothing, for an empty path or
  // one that does not name an existing file.
  HRESULT SetIconLocation(const String& path, int index);

  // Writes the entry to fileName (through NativePath) as a new file beside it, made 0755 (desktops
  // start only executable entries from the desktop folder), then renamed over fileName, so a
  // reader sees the old entry or the new one and never a part. remember is not used. E_FAIL when
  // no program was set, or when the file cannot be written (its folder missing or read-only); no
  // new file is left behind then.
  HRESULT Save(const String& fileName, bool remember);

  // The entry's text as Save writes it, for fileName's default Name.
  String EntryText(const String& fileName) const;

private:
  // The fields as set; paths already in the system's absolute form.
  String name_;
  bool nameSet_ = false;
  String description_;
  String path_;
  String workingDirectory_;
  String icon_;
};

// The value of a Desktop Entry string key: "\" as "\\", newline, tab and carriage return as
// "\n", "\t", "\r", a leading space as "\s".
String DesktopEntryEscape(const String& value);
// An Exec key's value that starts program with no arguments: the program in double quotes, with
// '"', '`', '$' and '\' escaped by a backslash inside them, every '%' doubled, then the whole
// escaped as a string value.
String DesktopEntryExec(const String& program);
