#pragma once
// The executable's resources, found the way the launcher's code finds them on Windows.
//
// They live in an ELF section ".rsrc" of the executable's own file (read once per process from
// /proc/self/exe), written by the build's resource packer and replaceable after the build with
// objcopy --update-section. The section is a small directory of entries, each with a type and an
// identifier that are either 16-bit integers or names, and the entry's bytes:
//
//   offset 0   "RSRC"                      magic
//   offset 4   u32 count                   number of entries
//   offset 8   count x 16-byte entries:    u32 type, u32 id, u32 data offset, u32 data size
//   then       names and data
//
// All integers are little-endian, offsets count from the section's start. A type or id below
// 0x10000 is that integer; one with the top bit set is a name: its low 31 bits are the offset of a
// u16 length followed by that many UTF-16LE code units. Names compare without regard to case.
// String-table texts are entries of type RT_STRING whose id is the text's id and whose data is the
// text in UTF-16LE. A section that is absent or malformed holds no resources.

#include <cstdint>
#include <vector>

#include "platform/rtl/String.h"

using HMODULE = struct ResourceModule*;
using HINSTANCE = HMODULE;
using LPCWSTR = const char16_t*;
using HRSRC = const struct ResourceEntry*;
using HGLOBAL = const struct ResourceEntry*;

// The running executable: the only module whose resources the launcher reads.
inline constexpr HINSTANCE HInstance = nullptr;

// A resource name is either text or a 16-bit integer carried in the pointer, as on Windows.
inline LPCWSTR MAKEINTRESOURCEW(std::uint16_t id) {
  return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCWSTR name) {
  return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

constexpr std::uint16_t RT_STRING_ID = 6;
constexpr std::uint16_t RT_RCDATA_ID = 10;
inline const LPCWSTR RT_STRING = MAKEINTRESOURCEW(RT_STRING_ID);
inline const LPCWSTR RT_RCDATA = MAKEINTRESOURCEW(RT_RCDATA_ID);

// Null when the module holds no resource of that name and type (a null or empty name finds
// nothing). Only HInstance is a module here.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's bytes in memory; null for a null resource.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// Its size in bytes; 0 for a null resource.
std::uint32_t SizeofResource(HMODULE module, HRSRC resource);
// Its first byte; the bytes stay valid for the life of the process and must not be written.
const void* LockResource(HGLOBAL loaded);
// Resources are never unloaded; kept so that the launcher's code reads as written.
bool FreeResource(HGLOBAL loaded);

// String-table text of that id; an absent id gives an empty text.
String LoadStr(int id);

// One entry as the packer writes it: a negative integer means "use the name".
struct ResourceItem {
  int typeId = -1;
  String typeName;
  int id = -1;
  String name;
  std::vector<std::uint8_t> data;
};

// The bytes of a ".rsrc" section holding the items, in the layout described above. Raises
// Exception for an integer outside 0..65535, an empty name, or a section beyond 4 GiB.
std::vector<std::uint8_t> BuildResourceSection(const std::vector<ResourceItem>& items);
// The items of a section, in stored order; raises Exception when the bytes are not a valid one.
std::vector<ResourceItem> ParseResourceSection(const std::vector<std::uint8_t>& section);
// The contents of the ".rsrc" section of an ELF file (64-bit little-endian); empty when the file
// has no such section. Raises Exception when the file cannot be read or is no such ELF file.
std::vector<std::uint8_t> ReadResourceSection(const String& elfPath);

// Makes the running executable hold the resources of section instead of its own, as if the file
// carried them: for tests that try resources the build did not pack. Pointers handed out before
// become invalid.
void ReplaceModuleResources(std::vector<std::uint8_t> section);
