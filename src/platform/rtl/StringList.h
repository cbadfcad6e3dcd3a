#pragma once
// An indexed list of texts: the language texts and the lines of a text read as a whole.

#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/String.h"

class TStringList : public TObject {
public:
  // Appends and returns the new line's index.
  int Add(const String& s);
  int Count() const { return static_cast<int>(lines_.size()); }
  // Index outside the list: EStringListError "List index out of bounds (<index>)".
  const String& Strings(int index) const;
  const String& operator[](int index) const { return Strings(index); }
  void Clear() { lines_.clear(); }

  // Every line followed by CR LF.
  String Text() const;
  // Replaces the lines; a line ends at CR LF, LF or CR, and a final line break adds no empty line.
  void SetText(std::u16string_view text);

  // index may equal Count() to append.
  void Insert(int index, const String& s);
  void Delete(int index);
  // First line equal to s (exact comparison), or -1.
  int IndexOf(std::u16string_view s) const;

private:
  [[noreturn]] static void throwIndexError(int index);

  std::vector<String> lines_;
};
