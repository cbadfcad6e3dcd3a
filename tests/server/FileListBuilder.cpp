/*
 * Produces update lists for tests, along with the files they describe. PublishFile compresses
 * content, stores it under the root and returns an entry that matches it; the builder collects
 * such entries, or handmade ones, and Text renders them in the order they were added. Values are
 * not validated, so a test can also state entries that match no file.
 */
#include "server/FileListBuilder.h"

#include "server/Fixtures.h"

#include <bit>
#include <cstdio>

namespace {

// Attribute values travel with the XML escapes; paths may hold "&".
std::string Escaped(const std::string& text) {
  // Going character by character escapes each "&" once; replacing over the whole text could escape
  // the "&" of an earlier "&lt;" again.
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

std::string Attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + Escaped(value) + "\"";
}

// Turns "data\core.pak" into "data/core.pak.bz2".
std::string ServedPath(std::string listPath) {
  for (char& ch : listPath)
    if (ch == '\\') ch = '/';
  return listPath + ".bz2";
}

}  // namespace

std::string TimestampHex(double value) {
  // Sixteen digits and the terminating null.
  char text[17];
  // The bits are reinterpreted, not converted, so 1.25 gives 3FF4000000000000 and not 1; the zero
  // padding keeps 0.0 at full width.
  std::snprintf(text, sizeof text, "%016llX",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

ListEntry PublishFile(const std::filesystem::path& root, const std::string& listPath,
                      const std::string& content, double timestamp) {
  std::string stream = Bz2(content);
  WriteFile(root / ServedPath(listPath), stream);
  ListEntry entry;
  entry.path = listPath;
  // The hash covers the unpacked content while the size below counts the compressed stream;
  // swapping either would describe a different file.
  entry.hash = Md5Hex(content);
  entry.size = static_cast<std::int64_t>(stream.size());
  entry.timestamp = timestamp;
  return entry;
}

FileListBuilder& FileListBuilder::Self(std::string path, std::string hash,
                                       std::optional<std::int64_t> size) {
  self_ = SelfEntry{std::move(path), std::move(hash), size};
  return *this;
}

FileListBuilder& FileListBuilder::Add(ListEntry entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

std::string FileListBuilder::Text() const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
  if (self_) {
    xml += "  <self" + Attribute("path", self_->path) + Attribute("hash", self_->hash);
    if (self_->size) xml += Attribute("size", std::to_string(*self_->size));
    xml += " />\n";
  }
  for (const ListEntry& entry : entries_) {
    xml += std::string("  <") + (entry.critical ? "critical" : "normal");
    xml += Attribute("path", entry.path) + Attribute("hash", entry.hash) +
           Attribute("size", std::to_string(entry.size)) +
           Attribute("timestamp", TimestampHex(entry.timestamp));
    // The attribute is left out when the flag is off, not written as "0".
    if (entry.once) xml += Attribute("once", "1");
    xml += " />\n";
  }
  return xml + "</files>\n";
}

void FileListBuilder::WriteTo(const std::filesystem::path& root) const {
  WriteFile(root / "files.xml", Text());
}
