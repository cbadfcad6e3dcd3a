#pragma once
// Opening addresses and documents with the desktop's choice of program, and starting a program
// directly. Neither ever builds a command line: every name reaches the new process as one whole
// argument.

#include "platform/os/MessageBox.h"
#include "platform/os/Resources.h"
#include "platform/rtl/String.h"

// Show commands; accepted and not used, the desktop decides how the opened program shows.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Results below 33 are failures, as on the platform the launcher was written for.
constexpr int SE_ERR_FNF = 2;             // nothing to open, or no opener installed
constexpr int SE_ERR_PNF = 3;             // the given directory does not exist
constexpr int SE_ERR_ACCESSDENIED = 5;    // the opener was found and could not be started
constexpr int SE_ERR_NOASSOC = 31;        // a verb other than "open"
// The result of a successful start.
constexpr int SE_OPEN_STARTED = 42;

// Hands file (an address or a document) to xdg-open, looked for in the absolute folders of PATH;
// relative PATH entries are passed over, so a folder the launcher happens to run in cannot supply
// the opener. operation must be "open" or empty (any letter case). file goes over as one argument;
// one that begins with "-" becomes "./-..." so that the opener cannot take it for an option.
// parameters and showCmd are not used (xdg-open takes exactly one argument); a non-empty directory
// is the opener's working directory. The opener is started detached and reaped in the background;
// whether it manages to open the file is not known here.
//
// Returns a value above 32 (SE_OPEN_STARTED) when the opener was started, else one of the SE_ERR_
// codes, carried in the pointer as the platform does: test it with ShellExecuteSucceeded.
HINSTANCE ShellExecuteW(HWND hwnd, const String& operation, const String& file, const String& parameters,
                        const String& directory, int showCmd);

// True for a ShellExecuteW result that means "started".
bool ShellExecuteSucceeded(HINSTANCE result);

// Starts the program at path (through NativePath) with no arguments, argv[0] being the path, in
// workingDirectory (empty: the caller's current directory), detached as StartDetachedProcess does.
// False when it cannot be started (missing, not executable, no such directory).
bool StartProgram(const String& path, const String& workingDirectory);
