#pragma once
// Windows starts any file named like a program; Linux starts only files with the executable bit. Files
// the launcher writes (its own new copy, the game) must be startable once written, so a written file
// whose content is a program the kernel runs gets the bit. Nothing else ever does.

#include "platform/rtl/String.h"

// True when the file's first bytes are those of a program that execve runs: an ELF image ("\x7f" "ELF")
// or an interpreter script ("#!").
bool IsProgramContent(const char* bytes, unsigned length);

// Gives a regular file that holds a program the executable bit wherever it is readable (user, group,
// others as its read bits say). Leaves any other file as it is. False only when the file could not
// be read or changed; path goes through NativePath.
bool MarkExecutableIfProgram(const String& path);
