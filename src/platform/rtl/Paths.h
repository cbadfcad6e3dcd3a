#pragma once
// Splitting file names as the class library does. Both "\" and "/" separate folders, since the
// launcher's lists use "\" while the system's own paths use "/"; ":" ends a drive part.

#include "platform/rtl/String.h"

// The delimiter this system adds where a path needs one.
constexpr char16_t PathDelim = u'/';

// Up to and including the last "\", "/" or ":"; empty when there is none.
String ExtractFilePath(const String& fileName);
// What follows the last "\", "/" or ":".
String ExtractFileName(const String& fileName);
// ExtractFilePath without its final separator, unless that separator is the first character or
// follows another delimiter (so "/" and "C:\" stay whole).
String ExtractFileDir(const String& fileName);
// Appends PathDelim unless the text already ends in "\" or "/".
String IncludeTrailingPathDelimiter(const String& path);
// From the last "." of the file-name part on, the "." included; empty when that part has none.
String ExtractFileExt(const String& fileName);
// The file name with its extension (see ExtractFileExt) replaced by extension, or extension appended.
String ChangeFileExt(const String& fileName, const String& extension);
