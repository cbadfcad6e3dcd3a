/*
 * Splits a file name at its last delimiter, found by searching from the end. ExtractFilePath and
 * ExtractFileName cut at the same place, so their results joined give the input back.
 */
#include "platform/rtl/Paths.h"

namespace {

constexpr std::u16string_view kDelimiters = u"\\/:";
constexpr std::u16string_view kDelimitersAndDot = u"\\/:.";

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Number of characters up to and including the last delimiter; 0 when there is none.
size_t prefixLength(const String& fileName) {
  const size_t at = fileName.find_last_of(kDelimiters);
  return at == String::npos ? 0 : at + 1;
}

// Position of the extension's ".", or npos.
size_t extensionStart(const String& fileName) {
  // Searching for dots and delimiters together keeps a folder's dot from counting: "a.b/c" stops
  // at "/" and has no extension.
  const size_t at = fileName.find_last_of(kDelimitersAndDot);
  return at != String::npos && fileName[at] == u'.' ? at : String::npos;
}

}  // namespace

String ExtractFilePath(const String& fileName) { return fileName.substr(0, prefixLength(fileName)); }

String ExtractFileName(const String& fileName) { return fileName.substr(prefixLength(fileName)); }

String ExtractFileDir(const String& fileName) {
  size_t length = prefixLength(fileName);
  // "/usr/bin" gives "/usr", but "C:\x" gives "C:\", because a ":" stands before the separator.
  if (length > 1 && isSeparator(fileName[length - 1]) &&
      kDelimiters.find(fileName[length - 2]) == std::u16string_view::npos) {
    --length;
  }
  return fileName.substr(0, length);
}

String IncludeTrailingPathDelimiter(const String& path) {
  if (!path.empty() && isSeparator(path.back())) return path;
  return path + PathDelim;
}

String ExtractFileExt(const String& fileName) {
  const size_t at = extensionStart(fileName);
  return at == String::npos ? String() : fileName.substr(at);
}

String ChangeFileExt(const String& fileName, const String& extension) {
  // Without an extension the length is npos, so substr keeps the whole name. The new extension
  // must bring its own ".".
  return fileName.substr(0, extensionStart(fileName)) + extension;
}
