#pragma once
// The update list: its entry record, the two orders on entries, the reader of "files.xml", and the
// UTF-8 conversions used for list paths and request bodies.

#include <cstdint>
#include <set>

#include <pugixml.hpp>

#include "platform/rtl/MemoryStream.h"
#include "platform/rtl/String.h"

// One entry of the update list, or the launcher's own "self" entry. Copied by value.
struct File {
  // The empty entry: also the end sentinel of the pass's entry vector.
  File() = default;
  // Parses the first 32 characters of hashText as the digest; raises "Invalid hash: " otherwise.
  File(bool critical, bool once, const String& path, const AnsiString& hashText, int64_t size,
       double timestamp);

  // Parses exactly 32 hexadecimal digits; any other text raises "Invalid hash: ".
  void SetHash(const AnsiString& text);

  bool critical = false;
  bool once = false;
  String path;
  uint8_t hash[16] = {};
  // Download size; 0 means there is nothing to fetch.
  int64_t size = 0;
  // The list's 64-bit pattern, read as a double.
  double timestamp = 0.0;
};

// Locale-aware order of the paths, letter case ignored: paths that differ only in case are one entry.
bool filePathLess(const File& a, const File& b);
// a's timestamp is less than b's; false when either is NaN.
bool timestampLess(const File& a, const File& b);
// The node's name is exactly "timestamp": such a node makes the list invalid.
bool isTimestampNode(pugi::xml_node node);

struct FilePathOrder {
  bool operator()(const File& a, const File& b) const { return filePathLess(a, b); }
};
// The list's file entries; the first of several equal paths is kept.
using FileSet = std::set<File, FilePathOrder>;

// Reads the list from the stream's position to its end into entries and self. False after showing
// why the list is invalid (parse error, a "timestamp" element, a path that would leave the game
// folder, a file entry without a path, an infinite timestamp); "Invalid hash: " and the timestamp
// conversion error pass to the caller.
bool parseList(TMemoryStream& stream, FileSet& entries, File& self);

// Capacity of each conversion buffer, the terminating zero included.
constexpr int conversionBufferSize = 4096;
extern char16_t wideBuffer[conversionBufferSize];
extern char utf8Buffer[conversionBufferSize];

// Both convert into their own buffer, valid until the next call of the same routine. A result that
// does not fit is cut at a character boundary after a "Too long: " warning box.
const char16_t* utf8ToWide(const AnsiString& utf8);
const char* wideToUtf8(const String& text);
