/*
 * Turns text into 64-bit integers and back, and formats 8-bit text independently of the
 * environment's locale. StrToInt64 strips blanks and the sign, lets a hexadecimal or decimal
 * parser build an unsigned magnitude, and applies the sign last; a parser only reports false, and
 * StrToInt64 turns that into EConvertError. FormatAnsi switches the calling thread to a shared C
 * locale while it formats and puts the previous one back before returning.
 */
#include "platform/rtl/Convert.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <locale.h>

#include "platform/rtl/Exceptions.h"

namespace {

[[noreturn]] void throwNotInteger(const String& text) {
  throw EConvertError(u"'" + text + u"' is not a valid integer value");
}

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The digits at text[i..] as hexadecimal; the bit pattern counts, not the sign.
bool parseHex(const String& text, size_t i, uint64_t& value) {
  if (i == text.size()) return false;
  int significant = 0;
  value = 0;
  for (; i < text.size(); ++i) {
    const int digit = hexValue(text[i]);
    if (digit < 0) return false;
    // Leading zeros do not count towards the 16 digits. Once a nonzero digit is in, value stays
    // nonzero, because 16 digits fill 64 bits exactly and nothing is shifted out.
    if (value == 0 && digit == 0) continue;
    if (++significant > 16) return false;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return true;
}

// The digits at text[i..] as decimal, limited to what fits the signed range with that sign.
bool parseDecimal(const String& text, size_t i, bool negative, uint64_t& value) {
  if (i == text.size()) return false;
  // The negative side reaches one further: 9223372036854775808 is accepted only after a minus
  // sign.
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return false;
    const auto digit = static_cast<uint64_t>(c - u'0');
    // Tested before multiplying, so value * 10 + digit cannot pass the limit. With value
    // 922337203685477580 and no minus sign, a next digit 7 is accepted and 8 is refused.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// A C locale of our own, so formatting never follows LC_NUMERIC of the environment.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

int64_t StrToInt64(const String& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  uint64_t magnitude = 0;
  bool ok = false;
  if (i < text.size() && text[i] == u'$') {
    ok = parseHex(text, i + 1, magnitude);
  } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    ok = parseHex(text, i + 2, magnitude);
  } else {
    ok = parseDecimal(text, i, negative, magnitude);
  }
  if (!ok) throwNotInteger(text);
  // Two's complement negation in unsigned arithmetic keeps the full 64-bit range defined.
  if (negative) magnitude = 0 - magnitude;
  // The bits are reinterpreted, so "$FFFFFFFFFFFFFFFF" gives -1, as does "-$1".
  return static_cast<int64_t>(magnitude);
}

String IntToStr(int64_t value) {
  const std::string digits = std::to_string(value);
  return String(digits.begin(), digits.end());
}

AnsiString FormatAnsi(const char* format, ...) {
  const locale_t previous = uselocale(cLocale());
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  char small[256];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  AnsiString out;
  // A length of exactly 256 does not fit, since the terminating zero needs a byte too. A negative
  // length, a formatting error, leaves the result empty.
  if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
    out.assign(small, static_cast<size_t>(length));
  } else if (length >= 0) {
    out.resize(static_cast<size_t>(length));
    // The extra byte is the string's own terminator, where vsnprintf writes its zero.
    std::vsnprintf(out.data(), out.size() + 1, format, again);
  }
  va_end(again);
  uselocale(previous);
  return out;
}
