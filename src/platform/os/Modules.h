#pragma once
// Whether a file is loaded into the running process: the launcher asks before it starts the game,
// so that it never starts the file it is itself made of.

#include "platform/os/Resources.h"
#include "platform/rtl/String.h"

// Non-null when the file at path (through NativePath, links followed) is mapped into this process,
// the executable or any shared library: the mappings listed in /proc/self/maps are compared with
// the file by device and inode, so another name for the same file (a link, another letter case)
// finds it and a copy of it does not. Null for a missing file, one that is not mapped, or an empty
// path.
//
// The handle is the lowest address the file is mapped at. It is good for the null test only: the
// resource functions find nothing in it (their only module is HInstance).
HMODULE GetModuleHandleW(const String& path);
