/*
 * Checks the conversions between numbers and text: StrToInt64, IntToStr and the printf-like
 * FormatAnsi. Parsing must take the whole text or throw an EConvertError that quotes it. The last
 * test switches the process to a locale with a decimal comma through a helper object and requires
 * that FormatAnsi still writes a point.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "platform/rtl/Convert.h"
#include "platform/rtl/Exceptions.h"

// Hexadecimal may fill all 64 bits, so values from 0x8000000000000000 upwards come out negative,
// while decimal must fit the signed range. A sign goes before the prefix: "-$10" is -(1 * 16) =
// -16.
TEST(StrToInt64, AcceptedTexts) {
  struct Case { String text; int64_t value; };
  const Case cases[] = {
      {u"0", 0},
      {u"42", 42},
      {u"  -17", -17},
      {u"+8", 8},
      {u"007", 7},
      {u"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {u"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {u"$1F", 31},
      {u"0x1f", 31},
      {u"0XaB", 0xAB},
      {u"-$10", -16},
      {u" 0x7FFFFFFFFFFFFFFF", std::numeric_limits<int64_t>::max()},
      {u"0xBFF0000000000000", static_cast<int64_t>(0xBFF0000000000000ull)},
      {u"0xFFFFFFFFFFFFFFFF", -1},
      {u"0x0000000000000000001", 1},  // leading zeros are not among the 16 digits
      {u"0x3FF8000000000000", 0x3FF8000000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToInt64(c.text), c.value) << StringToUtf8(c.text);
}

TEST(StrToInt64, RefusedTextsNameTheWholeText) {
  // Leading spaces are accepted but trailing ones, tabs and a sign after the prefix are not. The
  // two decimal limits are each exceeded by one.
  const String cases[] = {
      u"",
      u"   ",
      u"-",
      u"0x",
      u"$",
      u"12abc",
      u"12 ",
      u"1.5",
      u"0x 1",
      u"0x-1",
      u"$+1",
      u"- 1",
      u"\t1",
      u"0x0x1",
      u"0x10000000000000000",      // 17 significant hexadecimal digits
      u"9223372036854775808",
      u"-9223372036854775809",
      u"99999999999999999999",
      u"\uFF11",                   // a full-width digit
  };
  for (const auto& text : cases) {
    try {
      StrToInt64(text);
      ADD_FAILURE() << "accepted: " << StringToUtf8(text);
    } catch (const EConvertError& e) {
      // The message quotes the text as it was given, spaces included.
      EXPECT_EQ(e.Message(), u"'" + text + u"' is not a valid integer value");
    }
  }
}

TEST(IntToStr, WritesDecimal) {
  EXPECT_EQ(IntToStr(0), u"0");
  EXPECT_EQ(IntToStr(-42), u"-42");
  // The lowest value has no positive counterpart in 64 bits, so negating it before writing the
  // digits would overflow.
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), u"-9223372036854775808");
}

TEST(FormatAnsi, FormatsLikePrintf) {
  EXPECT_EQ(FormatAnsi("%.1lf MB of %.1f MB", 1.26, 3.0), "1.3 MB of 3.0 MB");
  EXPECT_EQ(FormatAnsi("%.0f KB/s", 512.6), "513 KB/s");
  EXPECT_EQ(FormatAnsi(" (%u%%)", 42u), " (42%)");
  // Long enough to show that the result is not cut to a small fixed buffer.
  const std::string long_text(1000, 'x');
  EXPECT_EQ(FormatAnsi("[%s]", long_text.c_str()), "[" + long_text + "]");
}

namespace {

// Switches LC_NUMERIC to a locale with a decimal comma for the test's length. Such a locale is often
// not installed; then one is compiled into a temporary folder from the system's locale sources.
class CommaLocale {
public:
  // The current name is copied into a string, as later setlocale calls may overwrite the text it
  // points to.
  CommaLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) return;
    }
    char pattern[] = "/tmp/rtl-locale-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    // Stored before the locale is compiled, so the destructor removes the folder even if that
    // fails.
    folder_ = pattern;
    const std::string command =
        "localedef -i de_DE -f UTF-8 " + folder_.string() + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    // Makes the C library look for locales in the new folder; it must be set before the next
    // setlocale call.
    setenv("LOCPATH", folder_.c_str(), 1);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  }
  ~CommaLocale() {
    // The former locale comes back first, while the folder of the temporary one still exists.
    std::setlocale(LC_NUMERIC, previous_.c_str());
    if (!folder_.empty()) {
      unsetenv("LOCPATH");
      std::filesystem::remove_all(folder_);
    }
  }
  // Asks the C library itself to format a number, which covers every way the constructor can have
  // given up.
  bool active() const {
    char native[16];
    std::snprintf(native, sizeof native, "%.1f", 2.5);
    return std::string(native) == "2,5";
  }

private:
  std::string previous_;
  std::filesystem::path folder_;
};

}  // namespace

TEST(FormatAnsi, KeepsThePointUnderACommaLocale) {
  // Must stay alive until the check is done, since its destructor restores the old locale.
  CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
  EXPECT_EQ(FormatAnsi("%.1f MB/s", 2.5), "2.5 MB/s");
}
