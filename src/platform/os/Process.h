#pragma once
// The running process: its id, its immediate end, its executable and the processors it may use.

#include <cstdint>

#include "platform/rtl/String.h"

std::uint32_t GetCurrentProcessId();

// Ends the process at once with the given exit code: no destructors, no handlers, no waiting for
// other threads. Buffered standard output and error are written out first, so that lines a
// headless run printed are not lost.
[[noreturn]] void ExitProcess(unsigned exitCode);

// Full path of the running executable, from /proc/self/exe. Its folder separator is "/", so the
// launcher folder (ExtractFilePath of it) ends in "/".
String ApplicationExeName();

// Logical processors this process may run on (its affinity), at least 1.
int CPUCount();
