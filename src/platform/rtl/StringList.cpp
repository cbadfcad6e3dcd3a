/*
 * Keeps lines in a vector and checks an index before using it, raising EStringListError when it is
 * outside. SetText drops the line breaks and Text writes CR LF after each line, so a text read
 * with other breaks comes back with CR LF.
 */
#include "platform/rtl/StringList.h"

#include "platform/rtl/Convert.h"
#include "platform/rtl/Exceptions.h"

void TStringList::throwIndexError(int index) {
  throw EStringListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

int TStringList::Add(const String& s) {
  lines_.push_back(s);
  return Count() - 1;
}

// The reference points into lines_, so a later change to the list can invalidate it.
const String& TStringList::Strings(int index) const {
  if (index < 0 || index >= Count()) throwIndexError(index);
  return lines_[static_cast<size_t>(index)];
}

String TStringList::Text() const {
  String out;
  for (const String& line : lines_) {
    out += line;
    out += u"\r\n";
  }
  return out;
}

void TStringList::SetText(std::u16string_view text) {
  lines_.clear();
  size_t start = 0;
  // "a\n\nb\n" gives "a", "" and "b": after the last break start equals the size and the loop
  // ends. Empty text gives no lines.
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    lines_.emplace_back(text.substr(start, end - start));
    if (end < text.size()) {
      const bool cr = text[end] == u'\r';
      ++end;
      // Only CR followed by LF is taken as one break; LF followed by CR counts as two.
      if (cr && end < text.size() && text[end] == u'\n') ++end;
    }
    start = end;
  }
}

void TStringList::Insert(int index, const String& s) {
  if (index < 0 || index > Count()) throwIndexError(index);
  lines_.insert(lines_.begin() + index, s);
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) throwIndexError(index);
  lines_.erase(lines_.begin() + index);
}

int TStringList::IndexOf(std::u16string_view s) const {
  for (int i = 0; i < Count(); ++i) {
    if (lines_[static_cast<size_t>(i)] == s) return i;
  }
  return -1;
}
