#pragma once
// Fonts the launcher brings along in its own resources. They are added for this process only: text
// painting looks a face name up among them first and only then asks fontconfig, so a layout naming
// a bundled face gets it whether or not the system has one of that name.

#include "platform/os/Files.h"

// Adds every face found in the bytes (a TrueType/OpenType file or collection). The bytes are copied,
// so the caller's memory may go right after. Gives a handle for RemoveFontMemResourceEx and sets
// *pcFonts (when not null) to the number of faces added; gives nullptr (and 0 faces) when the size is
// 0 or no face can be read from the bytes. pdv is reserved and ignored. The font's bytes are taken as
// const, so the memory of a locked resource can be passed as it is.
HANDLE AddFontMemResourceEx(const void* pbFont, DWORD cbFont, void* pdv, DWORD* pcFonts);

// Takes back the faces of one AddFontMemResourceEx: face lookups after it no longer find them. False
// for a handle that is not (or no longer) one of ours.
bool RemoveFontMemResourceEx(HANDLE fh);
