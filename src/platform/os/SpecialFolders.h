#pragma once
// The user's folders the launcher writes into, found the freedesktop way.

#include "platform/os/MessageBox.h"

// Characters in a path buffer, with its final NUL.
constexpr int MAX_PATH = 261;

// The folder the desktop shows as icons.
constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;

// Writes the folder csidl names into path (a buffer of MAX_PATH characters), NUL-terminated and
// without a final separator. Only CSIDL_DESKTOPDIRECTORY is known: the XDG_DESKTOP_DIR line of
// user-dirs.dirs in $XDG_CONFIG_HOME (default $HOME/.config), read as the shell would read that
// file (double or single quotes, backslash escapes, a leading $HOME or ${HOME} expanded; the last
// assignment counts, one neither absolute nor from $HOME is ignored), else $HOME/Desktop.
//
// With create false the folder must exist; with create true it is made, with its parents. False
// when no folder can be named (no HOME and no usable line), when it does not exist and is not
// made, and when the path does not fit the buffer; the buffer then holds an empty text.
bool SHGetSpecialFolderPathW(HWND hwnd, char16_t* path, int csidl, bool create);
