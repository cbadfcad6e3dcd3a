/*
 * Holds the file access and line parsing that the list readers share. Text files are read whole as
 * bytes and cut into lines; callers skip the ignored lines, split the others into fields and
 * decode the quoted texts. The parsing compares single bytes with ASCII characters, which works on
 * UTF-8 because the bytes of its multi-byte characters are never ASCII.
 */
#include "ToolFiles.h"

#include <fstream>
#include <iterator>

#include "platform/rtl/Exceptions.h"

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception(S("Cannot read " + path.string()));
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one test after flushing
  // covers all three steps.
  if (!out.flush()) throw Exception(S("Cannot write " + path.string()));
}

std::vector<std::string> ReadTextLines(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  std::vector<std::string> lines;
  std::string line;
  for (const std::uint8_t byte : bytes) {
    if (byte == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(byte));
    }
  }
  // Keeps a last line that has no line feed; a file ending in one gets no extra empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && isBlank(text[first])) ++first;
  while (last > first && isBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace

String ParseTextValue(const std::string& text) {
  const std::string value = trim(text);
  if (value.empty() || value[0] != '"') return S(value);
  std::string plain;
  std::size_t i = 1;
  for (; i < value.size() && value[i] != '"'; ++i) {
    if (value[i] != '\\') {
      plain.push_back(value[i]);
      continue;
    }
    // A backslash as the last character leaves i at the end, which the check after the loop
    // rejects.
    if (++i == value.size()) break;
    switch (value[i]) {
      case 'n': plain.push_back('\n'); break;
      case 't': plain.push_back('\t'); break;
      case '"': plain.push_back('"'); break;
      case '\\': plain.push_back('\\'); break;
      default: throw Exception(S("Unknown escape in " + value));
    }
  }
  // i must rest on the closing quote, and that must be the last character. A missing quote leaves
  // i at the size; text after the quote leaves it too low.
  if (i != value.size() - 1) throw Exception(S("Malformed quoted text: " + value));
  return S(plain);
}

std::vector<std::string> SplitFields(const std::string& line, std::size_t maxFields) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) break;
    // With a limit of 2, "7 my file.png" gives "7" and "my file.png", so a file name in last place
    // may contain blanks.
    if (fields.size() + 1 == maxFields) {
      fields.push_back(trim(line.substr(i)));
      break;
    }
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool IsIgnoredLine(const std::string& line) {
  // Trimmed first, so an indented "#" also starts a comment.
  const std::string text = trim(line);
  return text.empty() || text[0] == '#';
}
