#pragma once
// Conversions between numbers and text as the class library does them.

#include <cstdint>

#include "platform/rtl/String.h"

// Reads a 64-bit integer: leading blanks, an optional sign, then decimal digits or hexadecimal digits
// after "$", "0x" or "0X". Hexadecimal may use all 64 bits (at most 16 digits besides leading zeros),
// so it can give a negative number. Anything else raises EConvertError
// "'<text>' is not a valid integer value".
int64_t StrToInt64(const String& text);

String IntToStr(int64_t value);

// printf into 8-bit text, always with "." as the decimal point, whatever the process's locale.
AnsiString FormatAnsi(const char* format, ...) __attribute__((format(printf, 1, 2)));
