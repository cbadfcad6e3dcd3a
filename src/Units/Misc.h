#pragma once
// The launcher's desktop shortcut: a startable icon on the user's desktop that runs the launcher in
// its own folder, written afresh at every start.

#include "platform/rtl/String.h"

namespace Misc {

// Writes (or overwrites) NAME.desktop in the user's desktop folder: it starts target with no
// arguments in workingDirectory, described by description, with the launcher's icon. Nothing is
// written for an empty name, a name that holds a folder separator or a NUL, or when the desktop
// folder cannot be named; a save that fails is not reported. Raises EAssertionFailed ("Assertion
// failure (Misc.cpp, line N)") when the icon cannot be set, before anything is written.
void CreateDesktopIcon(String target, String name, String workingDirectory, String description);

// The icon file of the program at target: "drakmoor-launcher.png" in its folder, written from the
// executable's ICON resource when it is missing or holds other bytes. The file is replaced whole (a
// new file renamed over it). The path is given even when the file could not be written.
String ProgramIconFile(const String& target);

}  // namespace Misc
