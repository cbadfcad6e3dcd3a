#include <cstring>

#include "Units/DownloaderThread.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"

// Replacing the running launcher comes in a later step. Until then a different launcher on the
// server is reported plainly and the pass ends as after a failed self-update, instead of going on
// with a launcher that the list no longer describes.
int selfUpdate(TDownloaderThread* thread, File self) {
  uint8_t digest[16];
  if (md5File(ApplicationExeName(), digest) && std::memcmp(digest, self.hash, sizeof digest) == 0) return 0;
  MessageBoxW(nullptr, u"A new launcher is available (" + self.path + u"), but this launcher cannot replace itself yet.",
              u"Self-update not available", MB_OK | MB_ICONERROR);
  thread->ShowStatus(3);
  return -1;
}
