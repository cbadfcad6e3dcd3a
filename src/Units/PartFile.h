#pragma once
// The temporary file an entry's stream goes to, beside the file it replaces once the stream has
// ended complete. Any thread may make one.

#include "platform/os/Files.h"

// Whether target may be replaced as Windows would open it for writing: that fails, before any byte
// is written, while it is a running program (32) or cannot be written (5). The test opens it without
// changing a byte; a file that is not there yet passes. GetLastError tells why it failed.
bool PartReplaceable(const String& target);

// A new file beside target (same folder, so the rename over target is atomic), named after it with
// the process id and a counter: ".NAME.part-PID-N", its name in name. It is created only where no
// file exists, so not even a listed file of that very name is ever overwritten; a taken name moves
// on to the next N. INVALID_HANDLE_VALUE (GetLastError telling why) when none can be made.
HANDLE CreatePart(const String& target, DWORD share, String& name);
