#pragma once
// Turns a path as the launcher writes it into the name the Linux file system knows.
//
// "\" and "/" both separate names (repeated separators count once); a leading separator starts at
// the root, anything else at the current directory. For each name that has no exact entry on disk,
// an entry of the same directory that differs only in letter case is taken, as the Windows file
// system would (the first such entry in byte order when there are several). "." and ".." are kept
// as they are and never matched. Matching only ever swaps a name for a sibling entry's name: it adds
// no component and removes none, so the result reaches nothing the path itself does not name.

#include <string>

#include "platform/rtl/String.h"

// The UTF-8 path to hand to the system. A trailing separator is kept. With matchLastName false the
// last name is taken as written (for the target of a rename that only changes letter case).
std::string NativePath(const String& path, bool matchLastName = true);
