// The settings block reader on any block the executable could carry. The input is the plain block
// (six values, each a 16-bit count and that many UTF-16LE code units); the target scrambles it as
// the build's settingsblock tool does and puts it in place of the executable's own. A block that is
// read gives back exactly the values it holds, in order; one that is cut raises Exception.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "app/MainWnd.h"
#include "app/SettingsMask.h"
#include "platform/os/Resources.h"
#include "platform/rtl/Exceptions.h"

namespace {

// The stored form of one value, as the reader takes it.
void appendValue(std::vector<std::uint8_t>& out, const String& value) {
  out.push_back(static_cast<std::uint8_t>(value.size() & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value.size() >> 8));
  for (char16_t unit : value) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzBoxes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBoxes().Clear();
  std::vector<std::uint8_t> block(data, data + size);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] ^= settingsMask[i & 0x1FF];
  ReplaceModuleResources(BuildResourceSection({{RT_RCDATA_ID, {}, settingsResourceId, {}, block}}));

  try {
    const Settings read(settingsResourceId, 1.5);
    if (read.storedTimestamp != 1.5) FuzzFault("the stored timestamp was not kept");
    std::vector<std::uint8_t> again;
    appendValue(again, read.firstText);
    appendValue(again, read.base);
    appendValue(again, read.shortcutName);
    // The two flags are read as values too; only whether each is "0" is kept.
    const std::size_t flagsAt = again.size();
    std::size_t at = flagsAt;
    for (int flag = 0; flag < 2; ++flag) {
      if (at > size || size - at < 2) FuzzFault("a block that is too short was read");
      const std::size_t count = data[at] | data[at + 1] << 8;
      const bool zero = count == 1 && size - at >= 4 && data[at + 2] == '0' && data[at + 3] == 0;
      if ((flag == 0 ? read.noShortcut : read.startupFlag) == zero) FuzzFault("a flag was read wrong");
      at += 2 + 2 * count;
    }
    if (again.size() > size || !std::equal(again.begin(), again.end(), data)) FuzzFault("the first values differ from the block");
    again.clear();
    appendValue(again, read.gamePath);
    if (at > size || size - at < again.size() || !std::equal(again.begin(), again.end(), data + at))
      FuzzFault("the game path differs from the block");
  } catch (const Exception&) {
    // A block that is cut: the launcher's loadSettings turns this into a failed start.
    if (!FuzzBoxes().Boxes().empty()) FuzzFault("a present block was reported missing");
  }
  return 0;
}
