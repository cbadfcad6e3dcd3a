#pragma once
// Starting a program that lives on by itself: the self-update's interpreter, and the new launcher the
// interpreter starts. No shell ever sees the program or its arguments.

#include <vector>

#include "platform/rtl/String.h"

// Starts program with args (each handed over whole, as one argument) in workingDir, and does not wait
// for it. The new process leads a session of its own, so it outlives its starter and is not part of
// its terminal or process group; its standard input, output and error are /dev/null, it gets no other
// descriptor of the caller's, and its signal mask and dispositions start from the defaults.
//
// program and workingDir go through NativePath ("\" and "/" both separate names; letter case matches
// existing entries). A relative program is taken from the caller's current directory, not from
// workingDir; an empty workingDir keeps the caller's current directory. The program is not searched
// for in PATH.
//
// Returns true once the program runs; false when it could not be started (missing or not executable,
// working directory missing). The finished process is reaped in the background, so it leaves no zombie.
bool StartDetachedProcess(const String& program, const std::vector<String>& args, const String& workingDir);
