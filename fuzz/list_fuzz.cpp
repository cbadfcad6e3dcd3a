// The update list reader on any bytes a server could send as "files.xml": plain, with a UTF-8 or
// UTF-16 byte-order mark. Beyond not crashing, a list that is taken never carries a path that leads
// out of the game folder, and a refused list leaves the earlier results alone.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "Units/file_utils.h"
#include "platform/rtl/Exceptions.h"

namespace {

// The promise checked independently of the reader: relative, no ".." step, no drive or stream
// colon, no control character.
bool staysInside(std::u16string_view path) {
  if (!path.empty() && (path[0] == u'/' || path[0] == u'\\')) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'/' || path[i] == u'\\') {
      if (path.substr(start, i - start) == u"..") return false;
      start = i + 1;
    } else if (path[i] == u':' || path[i] < 0x20 || path[i] == 0x7F) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzBoxes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBoxes().Clear();
  TMemoryStream stream;
  stream.Write(data, static_cast<int64_t>(size));
  stream.SetPosition(0);

  FileSet entries;
  File self;
  self.path = u"earlier";
  entries.insert(File(false, false, u"earlier.txt", "00000000000000000000000000000000", 1, 0.0));
  bool taken = false;
  try {
    taken = parseList(stream, entries, self);
  } catch (const Exception&) {
    // "Invalid hash: " and the timestamp conversion error are the caller's to show.
    return 0;
  }
  if (stream.Position() != stream.Size()) FuzzFault("the reader did not read the list to its end");
  if (!taken) {
    if (self.path != u"earlier" || entries.size() != 1 || entries.begin()->path != u"earlier.txt")
      FuzzFault("a refused list changed the earlier results");
    if (FuzzBoxes().Boxes().empty()) FuzzFault("a list was refused without a box saying why");
    return 0;
  }
  if (!staysInside(self.path)) FuzzFault("a taken list names a self path outside the game folder");
  for (const File& entry : entries)
    if (!staysInside(entry.path)) FuzzFault("a taken list names a path outside the game folder");
  return 0;
}
