#pragma once
// The system's ANSI code page. Linux has none, so Windows-1252 stands in for it. The five bytes that
// Windows-1252 leaves undefined map to the control characters of the same value, as Windows maps them,
// so that every byte sequence survives a trip to text and back.

#include <string_view>

#include "platform/rtl/String.h"

// Every byte becomes exactly one UTF-16 code unit; nothing is refused.
String AnsiToString(std::string_view bytes);
// A character the code page lacks becomes "?" (a surrogate pair counts as one character).
AnsiString StringToAnsi(std::u16string_view text);
