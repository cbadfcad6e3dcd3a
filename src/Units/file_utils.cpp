#include "Units/file_utils.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/os/MessageBox.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

char16_t wideBuffer[conversionBufferSize];
char utf8Buffer[conversionBufferSize];

namespace {

[[noreturn]] void invalidHash(const AnsiString& text) {
  throw Exception(u"Invalid hash: " + AnsiToString(text));
}

// 0..15 for a hexadecimal digit of either case, -1 for anything else.
int hexValue(char ch) {
  if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// Reads 16 bytes from the first 32 characters of text; false at the first one that is no digit.
bool parseDigest(const AnsiString& text, uint8_t (&hash)[16]) {
  if (text.size() < 32) return false;
  for (int i = 0; i < 16; ++i) {
    const int high = hexValue(text[2 * i]);
    if (high < 0) return false;
    const int low = hexValue(text[2 * i + 1]);
    if (low < 0) return false;
    hash[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

void showTooLong(const String& source) {
  MessageBoxW(nullptr, u"Too long: \"" + source + u"\"", u"Warning", MB_OK | MB_ICONWARNING);
}

// A list path decides where a file is written: anything that could reach outside the game folder
// (absolute, a drive or stream colon, a ".." step, control characters) makes the list invalid.
bool isSafeListPath(std::u16string_view path) {
  if (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) return false;
  size_t componentStart = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'\\' || path[i] == u'/') {
      if (path.substr(componentStart, i - componentStart) == u"..") return false;
      componentStart = i + 1;
      continue;
    }
    const char16_t ch = path[i];
    if (ch == u':' || ch < 0x20 || ch == 0x7F) return false;
  }
  return true;
}

void reportUnsafePath(const String& path) {
  MessageBoxW(nullptr, u"Unsafe path in the update list: \"" + path + u"\"", u"Error in XML file!",
              MB_OK | MB_ICONERROR);
}

bool refuseUnsafePath(const String& path) {
  if (isSafeListPath(path)) return false;
  reportUnsafePath(path);
  return true;
}

// The list's timestamp text as the entry stores it: the digits are the bits of a double.
double timestampFromText(const char* text) {
  const int64_t bits = StrToInt64(u"0x" + Utf8ToString(text));
  double timestamp;
  std::memcpy(&timestamp, &bits, sizeof timestamp);
  return timestamp;
}

// An infinite timestamp recorded in "data.dat" would make every later list look applied: no list
// timestamp is ever newer. Such a list is refused. A text that does not convert is left to the
// conversion error of the entry's own reading, in document order.
bool refuseInfiniteTimestamp(pugi::xml_node node) {
  const pugi::xml_attribute stamp = node.attribute("timestamp");
  if (!stamp) return false;
  double timestamp = 0.0;
  try {
    timestamp = timestampFromText(stamp.value());
  } catch (const EConvertError&) {
    return false;
  }
  if (!std::isinf(timestamp)) return false;
  MessageBoxW(nullptr, u"Invalid timestamp in the update list: \"" + Utf8ToString(stamp.value()) + u"\"",
              u"Error in XML file!", MB_OK | MB_ICONERROR);
  return true;
}

String decodeUtf16(std::string_view bytes, bool bigEndian) {
  String text;
  text.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    text.push_back(static_cast<char16_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0)));
  }
  return text;
}

// The list body from the stream's position on, as the parser reads it: decoded by its byte-order
// mark (the ANSI code page without one), then line by line back to 8-bit text, each line ended
// by LF. Lists without a mark go back through the ANSI code page; a list with a UTF-8 or UTF-16
// mark goes back to UTF-8, so its non-ASCII paths arrive as they were written.
AnsiString documentText(TMemoryStream& stream) {
  const int64_t start = stream.Position();
  const int64_t length = stream.Size() > start ? stream.Size() - start : 0;
  std::string_view bytes;
  if (length > 0) bytes = std::string_view(static_cast<const char*>(stream.Memory()) + start, length);
  stream.SetPosition(start + length);

  String text;
  bool unicodeMarked = true;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = Utf8ToString(bytes.substr(3));
  } else if (bytes.starts_with("\xFF\xFE")) {
    text = decodeUtf16(bytes.substr(2), false);
  } else if (bytes.starts_with("\xFE\xFF")) {
    text = decodeUtf16(bytes.substr(2), true);
  } else {
    text = AnsiToString(bytes);
    unicodeMarked = false;
  }

  TStringList lines;
  lines.SetText(text);
  AnsiString document;
  document.reserve(bytes.size() + lines.Count());
  for (int i = 0; i < lines.Count(); ++i) {
    document += unicodeMarked ? StringToUtf8(lines[i]) : StringToAnsi(lines[i]);
    document += '\n';
  }
  return document;
}

}  // namespace

File::File(bool critical_, bool once_, const String& path_, const AnsiString& hashText, int64_t size_,
           double timestamp_)
    : critical(critical_), once(once_), path(path_), size(size_), timestamp(timestamp_) {
  if (!parseDigest(hashText, hash)) invalidHash(hashText);
}

void File::SetHash(const AnsiString& text) {
  if (text.size() != 32 || !parseDigest(text, hash)) invalidHash(text);
}

bool filePathLess(const File& a, const File& b) { return CompareTextLocale(a.path, b.path) < 0; }

bool timestampLess(const File& a, const File& b) { return a.timestamp < b.timestamp; }

bool isTimestampNode(pugi::xml_node node) { return std::strcmp(node.name(), "timestamp") == 0; }

bool parseList(TMemoryStream& stream, FileSet& entries, File& self) {
  const AnsiString document = documentText(stream);

  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(document.c_str(), pugi::parse_default);
  if (!parsed) {
    MessageBoxW(nullptr, Utf8ToString(parsed.description()), u"Error in XML file!",
                MB_OK | MB_ICONERROR);
    return false;
  }
  if (doc.find_node(isTimestampNode)) {
    MessageBoxW(nullptr, u"Invalid XML (contains <timestamp />)!", u"Error in XML file!",
                MB_OK | MB_ICONERROR);
    return false;
  }

  pugi::xml_node node = doc.document_element().first_child();
  // Every path is looked at before anything changes, so a refused list leaves both results alone.
  for (pugi::xml_node n = node; n; n = n.next_sibling()) {
    const String path = Utf8ToString(n.attribute("path").value());
    if (refuseUnsafePath(path)) return false;
    // A file element without a path would sort first and pass for the end marker of the entries,
    // ending every check at once. The first "self" may lack one (no launcher copy); text between
    // the elements has no attributes at all and fails on its hash below.
    const bool leadingSelf = n == node && std::strcmp(n.name(), "self") == 0;
    if (path.empty() && n.type() == pugi::node_element && !leadingSelf) {
      reportUnsafePath(path);
      return false;
    }
    if (!leadingSelf && refuseInfiniteTimestamp(n)) return false;
  }

  if (std::strcmp(node.name(), "self") == 0) {
    const String selfPath = utf8ToWide(node.attribute("path").value());
    if (refuseUnsafePath(selfPath)) return false;
    self.path = selfPath;
    self.SetHash(node.attribute("hash").value());
    self.size = node.attribute("size").as_llong(-1);
    node = node.next_sibling();
  } else {
    self = File();
  }

  entries.clear();
  for (; node; node = node.next_sibling()) {
    const bool critical = std::strcmp(node.name(), "critical") == 0;
    const bool once = static_cast<bool>(node.attribute("once"));
    const String path = utf8ToWide(node.attribute("path").value());
    // A path cut to fit the buffer is looked at again in its cut form.
    if (refuseUnsafePath(path)) return false;
    const AnsiString hashText = node.attribute("hash").value();
    const int64_t size = node.attribute("size").as_llong(0);
    double timestamp = 0.0;
    if (const pugi::xml_attribute stamp = node.attribute("timestamp")) timestamp = timestampFromText(stamp.value());
    entries.insert(File(critical, once, path, hashText, size, timestamp));
  }
  return true;
}

const char16_t* utf8ToWide(const AnsiString& utf8) {
  wideBuffer[0] = 0;
  if (utf8.empty()) return wideBuffer;
  const String text = Utf8ToString(utf8);
  size_t length = text.size();
  const bool tooLong = length + 1 > conversionBufferSize;
  if (tooLong) {
    length = conversionBufferSize - 1;
    // Never keep the first half of a surrogate pair.
    if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  }
  std::memcpy(wideBuffer, text.data(), length * sizeof(char16_t));
  wideBuffer[length] = 0;
  if (tooLong) showTooLong(AnsiToString(utf8));
  return wideBuffer;
}

const char* wideToUtf8(const String& text) {
  utf8Buffer[0] = 0;
  if (text.empty()) return utf8Buffer;
  const AnsiString utf8 = StringToUtf8(text);
  size_t length = utf8.size();
  const bool tooLong = length + 1 > conversionBufferSize;
  if (tooLong) {
    length = conversionBufferSize - 1;
    // Back off continuation bytes to the start of the character that does not fit whole.
    size_t lead = length;
    while (lead > 0 && (static_cast<unsigned char>(utf8[lead]) & 0xC0) == 0x80) --lead;
    length = lead;
  }
  std::memcpy(utf8Buffer, utf8.data(), length);
  utf8Buffer[length] = 0;
  if (tooLong) showTooLong(text);
  return utf8Buffer;
}
