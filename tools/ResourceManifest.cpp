/*
 * Expands a text manifest into the list of resources to pack. ReadResourceManifest goes through it
 * line by line, hands each source to the reader its format names and collects the resulting bytes;
 * a string table line yields one resource per text instead. Each source path goes into inputs
 * before it is opened. The first fault ends the reading with an exception, so no partial list is
 * returned.
 */
#include "ResourceManifest.h"

#include <set>
#include <string>

#include "ImagePackBuilder.h"
#include "SettingsBlock.h"
#include "ToolFiles.h"
#include "platform/rtl/Exceptions.h"

namespace {

[[noreturn]] void fault(const std::filesystem::path& path, std::size_t line, const std::string& what) {
  throw Exception(S(path.string() + ":" + std::to_string(line) + ": " + what));
}

// An integer in 0..65535, or -1 when the text is not one.
int integerKey(const std::string& text) {
  // The limit of five digits keeps std::stoi from overflowing. "65535" gives 65535, while "65536",
  // "-1" and "123456" give -1.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  const int value = std::stoi(text);
  return value <= 0xFFFF ? value : -1;
}

// Writes the low byte first whatever the host's byte order, and adds neither a length nor a
// terminator.
std::vector<std::uint8_t> utf16le(const String& text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

}  // namespace

std::vector<std::pair<int, String>> ReadStringTable(const std::filesystem::path& path) {
  std::vector<std::pair<int, String>> texts;
  std::set<int> seen;
  const std::vector<std::string> lines = ReadTextLines(path);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (IsIgnoredLine(lines[n])) continue;
    const std::vector<std::string> fields = SplitFields(lines[n], 2);
    const int id = fields.empty() ? -1 : integerKey(fields[0]);
    if (fields.size() != 2 || id < 0 || fields[1][0] != '"') fault(path, n + 1, "expected an id and a quoted text");
    // Ids are compared as numbers, so "7" and "007" count as the same one.
    if (!seen.insert(id).second) fault(path, n + 1, "id " + fields[0] + " given twice");
    try {
      texts.emplace_back(id, ParseTextValue(fields[1]));
    } catch (const Exception& e) {
      fault(path, n + 1, e.what());
    }
  }
  return texts;
}

std::vector<ResourceItem> ReadResourceManifest(const std::filesystem::path& path,
                                               std::vector<std::filesystem::path>& inputs) {
  std::vector<ResourceItem> items;
  const std::filesystem::path folder = path.parent_path();
  const std::vector<std::string> lines = ReadTextLines(path);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (IsIgnoredLine(lines[n])) continue;
    // The limit of four lets the source of a full entry contain blanks. A STRINGTABLE source
    // cannot: a blank in it makes more than two fields, and the line no longer matches the test
    // below.
    const std::vector<std::string> fields = SplitFields(lines[n], 4);
    if (fields.size() == 2 && fields[0] == "STRINGTABLE") {
      const std::filesystem::path source = folder / fields[1];
      inputs.push_back(source);
      // The type name and the resource name stay empty because both are given by number.
      for (const auto& [id, text] : ReadStringTable(source)) items.push_back({RT_STRING_ID, {}, id, {}, utf16le(text)});
      continue;
    }
    if (fields.size() != 4) fault(path, n + 1, "expected \"TYPE ID FORMAT source\" or \"STRINGTABLE source\"");

    ResourceItem item;
    item.typeId = fields[0] == "RCDATA" ? RT_RCDATA_ID : integerKey(fields[0]);
    // typeId stays -1 and the text becomes the name; the id below is treated the same way. "70000"
    // is out of range and so also ends up as a name.
    if (item.typeId < 0) item.typeName = S(fields[0]);
    item.id = integerKey(fields[1]);
    if (item.id < 0) item.name = S(fields[1]);

    if (fields[2] != "FILE" && fields[2] != "SETTINGS" && fields[2] != "IMAGEPACK")
      fault(path, n + 1, "unknown format " + fields[2]);
    const std::filesystem::path source = folder / fields[3];
    inputs.push_back(source);
    try {
      if (fields[2] == "FILE")
        item.data = ReadFileBytes(source);
      else if (fields[2] == "SETTINGS")
        item.data = BuildSettingsBlock(ReadSettingsValues(source));
      else
        item.data = BuildImagePack(ReadImageList(source, inputs));
    } catch (const Exception& e) {
      // Puts the manifest's position in front of a message that may already carry a position
      // inside the source, so that both places can be found.
      fault(path, n + 1, e.what());
    }
    items.push_back(std::move(item));
  }
  return items;
}
