/*
 * Looks up resources in the executable's own section, and builds, parses and extracts such
 * sections. The first lookup goes through ownModule, which reads the section with
 * ReadResourceSection, turns it into entries with parseEntries and keeps both in gModule.
 * FindResourceW returns a pointer to one of those entries, and that pointer is the handle the
 * load, size and lock calls work on. BuildResourceSection and ParseResourceSection work on the
 * caller's data and leave the cache alone, while ReplaceModuleResources swaps its contents.
 */
#include "platform/os/Resources.h"

#include <fcntl.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/rtl/Exceptions.h"

// One entry of the loaded directory; the bytes point into the cached section.
struct ResourceEntry {
  // Stays -1 when the key is a name; readKey fills either the number or the name, and keyMatches
  // relies on that.
  int typeId = -1;
  String typeName;
  int id = -1;
  String name;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};

namespace {

constexpr char kMagic[4] = {'R', 'S', 'R', 'C'};
constexpr std::uint32_t kHeaderSize = 8;
constexpr std::uint32_t kEntrySize = 16;
constexpr std::uint32_t kNameFlag = 0x80000000u;

// Built byte by byte, so p needs no alignment: bytes 34 12 (hex) give 0x1234.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a high byte shifted by 24 would run
  // into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(get32(p)) | static_cast<std::uint64_t>(get32(p + 4)) << 32;
}
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

[[noreturn]] void invalid(const char* what) { throw Exception(S("Invalid resource section: ") + S(what)); }

// Windows compares resource names by their simple upper-case forms, one code unit at a time.
bool sameName(const String& a, const String& b) {
  // The simple mapping turns one code unit into one, so names of different lengths cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && u_toupper(a[i]) != u_toupper(b[i])) return false;
  return true;
}

// Reads one type or id field: an integer, or a name stored elsewhere in the section.
void readKey(const std::vector<std::uint8_t>& section, std::uint32_t field, int& id, String& name) {
  if (!(field & kNameFlag)) {
    // Values from 0x10000 up to the flag bit are neither an integer key nor a name.
    if (field > 0xFFFF) invalid("integer identifier out of range");
    id = static_cast<int>(field);
    return;
  }
  // Held in 64 bits so that the bounds sums below cannot wrap. A field of 0x80000028 gives offset
  // 40.
  const std::uint64_t at = field & ~kNameFlag;
  if (at + 2 > section.size()) invalid("name outside the section");
  const std::uint16_t length = get16(&section[at]);
  // An empty name would look like an integer key to keyMatches, which tells the two apart by
  // name.empty().
  if (length == 0) invalid("empty name");
  if (at + 2 + 2ull * length > section.size()) invalid("name outside the section");
  name.resize(length);
  for (std::uint16_t i = 0; i < length; ++i) name[i] = static_cast<char16_t>(get16(&section[at + 2 + 2 * i]));
}

// The directory of a parsed section, with the bytes of each entry pointing into it.
struct Module {
  // Must not be resized or changed while entries is in use, since each entry's data points into
  // this buffer.
  std::vector<std::uint8_t> section;
  std::vector<ResourceEntry> entries;
};

std::vector<ResourceEntry> parseEntries(const std::vector<std::uint8_t>& section) {
  if (section.size() < kHeaderSize || std::memcmp(section.data(), kMagic, 4) != 0) invalid("no directory");
  const std::uint64_t count = get32(&section[4]);
  // Checked in 64 bits and before the allocation, so a wild count is refused without reserving
  // memory for it. Three entries need 8 + 3 * 16 = 56 bytes.
  if (kHeaderSize + count * kEntrySize > section.size()) invalid("directory runs past the end");
  std::vector<ResourceEntry> entries(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* record = &section[kHeaderSize + i * kEntrySize];
    ResourceEntry& entry = entries[i];
    readKey(section, get32(record), entry.typeId, entry.typeName);
    readKey(section, get32(record + 4), entry.id, entry.name);
    const std::uint64_t offset = get32(record + 8);
    entry.size = get32(record + 12);
    if (offset + entry.size > section.size()) invalid("data runs past the end");
    // Pointer arithmetic rather than indexing, because an empty entry may start exactly at the
    // section's end.
    entry.data = section.data() + offset;
  }
  return entries;
}

// Held while gModule is filled or replaced, not while callers walk the entries, so
// ReplaceModuleResources must not overlap a lookup.
std::mutex gModuleMutex;
std::optional<Module> gModule;

Module& ownModule() {
  std::lock_guard lock(gModuleMutex);
  if (!gModule) {
    // Set before the read, so a failure leaves an empty module in place and the file is not tried
    // again on the next lookup.
    gModule.emplace();
    try {
      gModule->section = ReadResourceSection(u"/proc/self/exe");
      if (!gModule->section.empty()) gModule->entries = parseEntries(gModule->section);
    } catch (const Exception&) {
      gModule->entries.clear();  // an unreadable or damaged section holds nothing
    }
  }
  return *gModule;
}

bool keyMatches(LPCWSTR wanted, int id, const String& name) {
  // A number matches only entries keyed by number, and text only those keyed by name.
  if (IS_INTRESOURCE(wanted)) return name.empty() && id == static_cast<int>(reinterpret_cast<std::uintptr_t>(wanted));
  return !name.empty() && sameName(name, String(wanted));
}

}  // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  // HInstance is itself null, so a null module passes. A null name or type must be stopped here,
  // because IS_INTRESOURCE would take it for the integer 0.
  if (module != HInstance || name == nullptr || type == nullptr) return nullptr;
  if (!IS_INTRESOURCE(name) && name[0] == u'\0') return nullptr;
  // The first match in stored order wins when keys repeat.
  for (const ResourceEntry& entry : ownModule().entries)
    if (keyMatches(type, entry.typeId, entry.typeName) && keyMatches(name, entry.id, entry.name)) return &entry;
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

std::uint32_t SizeofResource(HMODULE, HRSRC resource) { return resource ? resource->size : 0; }

const void* LockResource(HGLOBAL loaded) { return loaded ? loaded->data : nullptr; }

bool FreeResource(HGLOBAL) { return false; }

String LoadStr(int id) {
  if (id < 0 || id > 0xFFFF) return String();
  // Not through FindResourceW: id 0 is a text of its own, while a resource name of 0 is null.
  for (const ResourceEntry& entry : ownModule().entries) {
    if (entry.typeId != RT_STRING_ID || entry.id != id) continue;
    // An odd last byte is dropped: 7 bytes give 3 code units.
    String text(entry.size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(get16(entry.data + 2 * i));
    return text;
  }
  return String();
}

std::vector<std::uint8_t> BuildResourceSection(const std::vector<ResourceItem>& items) {
  // The header and the whole directory are laid out first, so names and data land behind them:
  // with two items they start at 8 + 2 * 16 = 40.
  std::vector<std::uint8_t> out(kHeaderSize + items.size() * kEntrySize);
  std::memcpy(out.data(), kMagic, 4);
  put32(out, 4, static_cast<std::uint32_t>(items.size()));

  auto append = [&out](std::size_t bytes) {
    const std::size_t at = out.size();
    // The limit keeps offsets below the top bit, which key uses to mark a name.
    if (at + bytes > 0x7FFFFFFFu) throw Exception(u"Resource section too large");
    out.resize(at + bytes);
    return at;
  };
  auto key = [&](int id, const String& name) -> std::uint32_t {
    // An id of 0 or more wins, and the name is then ignored.
    if (id >= 0) {
      if (id > 0xFFFF) throw Exception(u"Resource identifier out of range");
      return static_cast<std::uint32_t>(id);
    }
    if (name.empty() || name.size() > 0xFFFF) throw Exception(u"Resource name empty or too long");
    const std::size_t at = append(2 + 2 * name.size());
    put16(out, at, static_cast<std::uint16_t>(name.size()));
    for (std::size_t i = 0; i < name.size(); ++i) put16(out, at + 2 + 2 * i, name[i]);
    return static_cast<std::uint32_t>(at) | kNameFlag;
  };

  for (std::size_t i = 0; i < items.size(); ++i) {
    const ResourceItem& item = items[i];
    const std::size_t record = kHeaderSize + i * kEntrySize;
    // key may grow out and move its buffer, so records are addressed by index and never by a kept
    // pointer.
    put32(out, record, key(item.typeId, item.typeName));
    put32(out, record + 4, key(item.id, item.name));
    const std::size_t at = append(item.data.size());
    // With no data, at equals out.size(), which is no valid index.
    if (!item.data.empty()) std::memcpy(&out[at], item.data.data(), item.data.size());
    put32(out, record + 8, static_cast<std::uint32_t>(at));
    put32(out, record + 12, static_cast<std::uint32_t>(item.data.size()));
  }
  return out;
}

std::vector<ResourceItem> ParseResourceSection(const std::vector<std::uint8_t>& section) {
  std::vector<ResourceItem> items;
  // The bytes are copied, so the items do not depend on section afterwards.
  for (const ResourceEntry& entry : parseEntries(section))
    items.push_back({entry.typeId, entry.typeName, entry.id, entry.name,
                     std::vector<std::uint8_t>(entry.data, entry.data + entry.size)});
  return items;
}

namespace {

// Reads exactly size bytes at offset, or raises.
void readAt(int fd, std::uint64_t offset, void* into, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(into);
  while (size > 0) {
    // pread may return fewer bytes than asked, hence the loop; 0 means the file ended too early
    // and raises like an error.
    const ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Exception(u"Cannot read the executable's sections");
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::vector<std::uint8_t> ReadResourceSection(const String& elfPath) {
  const int fd = open(StringToUtf8(elfPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception(u"Cannot open " + elfPath);
  // Closes the file on every return and on every exception below.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};

  std::uint8_t header[64];
  readAt(fd, 0, header, sizeof header);
  // The literal is split because "\x7FE" would be read as one longer hex escape.
  if (std::memcmp(header, "\x7F" "ELF", 4) != 0 || header[4] != 2 /* 64-bit */ || header[5] != 1 /* little-endian */)
    throw Exception(elfPath + u" is no 64-bit little-endian ELF file");
  const std::uint64_t sectionTable = get64(header + 0x28);
  const std::uint16_t entrySize = get16(header + 0x3A);
  const std::uint16_t count = get16(header + 0x3C);
  const std::uint16_t namesIndex = get16(header + 0x3E);
  // A file without a usable section table counts as having no resources. Entries longer than 64
  // bytes are accepted, since entrySize is the stride.
  if (count == 0 || entrySize < 64 || namesIndex >= count) return {};

  std::vector<std::uint8_t> table(static_cast<std::size_t>(count) * entrySize);
  readAt(fd, sectionTable, table.data(), table.size());
  // In a section header, 0x18 holds the file offset and 0x20 the size.
  auto field64 = [&](std::size_t index, std::size_t at) { return get64(&table[index * entrySize + at]); };

  constexpr std::uint32_t SHT_NOBITS = 8;
  const std::uint64_t namesOffset = field64(namesIndex, 0x18);
  const std::uint64_t namesSize = field64(namesIndex, 0x20);
  if (namesSize > (1u << 24)) throw Exception(elfPath + u": section names too large");
  // The extra zero ends the last name even if the table itself does not, so strcmp stays inside
  // the buffer.
  std::vector<char> names(namesSize + 1, '\0');
  readAt(fd, namesOffset, names.data(), namesSize);

  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t nameAt = get32(&table[i * entrySize]);
    if (nameAt >= namesSize || std::strcmp(&names[nameAt], ".rsrc") != 0) continue;
    // Such a section takes up no bytes in the file, so there is nothing to read.
    if (get32(&table[i * entrySize + 4]) == SHT_NOBITS) return {};
    const std::uint64_t size = field64(i, 0x20);
    if (size > 0x7FFFFFFFu) throw Exception(elfPath + u": resource section too large");
    std::vector<std::uint8_t> section(size);
    readAt(fd, field64(i, 0x18), section.data(), section.size());
    return section;
  }
  return {};
}

void ReplaceModuleResources(std::vector<std::uint8_t> section) {
  std::lock_guard lock(gModuleMutex);
  gModule.emplace();
  // Moved into place before parsing, so that the entries point into the stored buffer and not into
  // the parameter.
  gModule->section = std::move(section);
  try {
    gModule->entries = parseEntries(gModule->section);
  } catch (const Exception&) {
    gModule->entries.clear();
  }
}
