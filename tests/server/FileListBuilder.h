#pragma once
// Builds "files.xml" texts for fixtures, so tests state entries instead of writing XML by hand.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One file entry of the update list; path in UTF-8 with backslashes, as list producers write it.
struct ListEntry {
  std::string path;
  std::string hash;         // MD5 of the unpacked file, 32 hexadecimal digits
  std::int64_t size = 0;    // download size: the length of the ".bz2" file
  double timestamp = 0.0;
  bool once = false;
  bool critical = false;
};

// The 16 upper-case hexadecimal digits of a double's bit pattern, the list's timestamp form.
std::string TimestampHex(double value);

// Publishes content under root as the server stores it (listPath with "/" for "\" plus ".bz2") and
// returns the matching list entry: its hash is the content's MD5 and its size the stream's length.
ListEntry PublishFile(const std::filesystem::path& root, const std::string& listPath,
                      const std::string& content, double timestamp = 0.0);

// Collects entries and writes them as one list document.
class FileListBuilder {
 public:
  // The optional first "self" element; a size left out is omitted from the element.
  FileListBuilder& Self(std::string path, std::string hash, std::optional<std::int64_t> size = {});
  FileListBuilder& Add(ListEntry entry);

  // The document text: critical entries as "critical" elements, the others as "normal".
  std::string Text() const;

  // Writes Text() to root/"files.xml".
  void WriteTo(const std::filesystem::path& root) const;

 private:
  struct SelfEntry {
    std::string path;
    std::string hash;
    std::optional<std::int64_t> size;
  };
  std::optional<SelfEntry> self_;
  std::vector<ListEntry> entries_;
};
