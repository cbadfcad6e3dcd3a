#pragma once
// Text as the launcher's code sees it: UTF-16 code units, as on the platform it was first written for.
// UTF-8 appears only where text crosses into the OS (file names, process arguments, the terminal).

#include <string>
#include <string_view>

using String = std::u16string;
// 8-bit text whose encoding the caller knows (UTF-8, the ANSI code page or raw bytes).
using AnsiString = std::string;

// Malformed input becomes U+FFFD; nothing is refused.
String Utf8ToString(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string StringToUtf8(std::u16string_view text);

// Shorthand for literals and test expectations: u"..." already is a String, this is for UTF-8 sources.
inline String S(std::string_view utf8) { return Utf8ToString(utf8); }
