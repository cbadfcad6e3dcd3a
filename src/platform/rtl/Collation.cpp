#include "platform/rtl/Collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/rtl/Exceptions.h"

namespace {

// ICU reads the C and POSIX locales as en_US_POSIX, whose collation puts all capitals before all small
// letters at the first level, so case could not be ignored. A process without a user locale sorts by
// the common root rules instead.
icu::Locale userLocale() {
  const icu::Locale& locale = icu::Locale::getDefault();
  if (std::strcmp(locale.getVariant(), "POSIX") == 0) return icu::Locale::getRoot();
  return locale;
}

std::unique_ptr<icu::Collator> makeCollator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(userLocale(), status));
  if (U_FAILURE(status) || !collator) throw Exception(u"No collator for the user's locale");
  // Secondary strength tells letters and accents apart but not case.
  collator->setStrength(icu::Collator::SECONDARY);
  return collator;
}

// A collator is not meant to be used by two threads at once, so each thread works on its own copy of
// one made at first use.
const icu::Collator& prototype() {
  static const std::unique_ptr<icu::Collator> collator = makeCollator();
  return *collator;
}

icu::Collator& threadCollator() {
  thread_local const std::unique_ptr<icu::Collator> collator(prototype().clone());
  if (!collator) throw Exception(u"No collator for the user's locale");
  return *collator;
}

int32_t icuLength(std::u16string_view text) {
  LAUNCHER_ASSERT(text.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(text.size());
}

// The collator also finds texts equal that differ in more than case: in width ("a", full-width "a"),
// in characters it ignores (a soft hyphen, a zero-width joiner) or in compatibility forms ("2", a
// superscript "2"). Those stay apart, ordered by their characters each upper-cased on its own, the
// way a case-insensitive file system tells names apart; texts that differ only in case are equal.
int compareUpperCased(std::u16string_view a, std::u16string_view b) {
  const int32_t aLength = icuLength(a);
  const int32_t bLength = icuLength(b);
  int32_t i = 0;
  int32_t j = 0;
  while (i < aLength && j < bLength) {
    UChar32 ca;
    UChar32 cb;
    U16_NEXT(a.data(), i, aLength, ca);
    U16_NEXT(b.data(), j, bLength, cb);
    ca = u_toupper(ca);
    cb = u_toupper(cb);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return (i < aLength) - (j < bLength);
}

}  // namespace

int CompareTextLocale(std::u16string_view a, std::u16string_view b) {
  // The collator finds an empty text equal to one of ignorable characters only; empty must come first.
  if (a.empty() || b.empty()) return (a.empty() ? 0 : 1) - (b.empty() ? 0 : 1);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      threadCollator().compare(a.data(), icuLength(a), b.data(), icuLength(b), status);
  if (U_FAILURE(status)) throw Exception(u"Texts could not be compared");
  if (result != UCOL_EQUAL) return static_cast<int>(result);
  return compareUpperCased(a, b);
}
