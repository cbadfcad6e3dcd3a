#pragma once
// Sends rectangles of a window's pixels to the X server: through a shared-memory image of the
// window's size where the server takes one, else as plain image requests. Pixels go as they are
// (0xAARRGGBB; a 32-bit window takes them as premultiplied ARGB); with a colour key, the key's
// pixels go as transparent black.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <vector>

#include "platform/graphics/Rect.h"
#include "platform/graphics/Surface.h"

class TX11Display;

class TX11ImageSender {
public:
  TX11ImageSender(TX11Display& display, Window window, bool useSharedMemory);
  ~TX11ImageSender();
  TX11ImageSender(const TX11ImageSender&) = delete;
  TX11ImageSender& operator=(const TX11ImageSender&) = delete;

  // Sends r (clipped to the pixels) to the window at the same place; keyed: pixels whose RGB is
  // keyRgb go as 0. Returns the number of image requests made (0 or 1).
  int Send(const TPixelBuffer& pixels, const TRect& r, bool keyed, uint32_t keyRgb);
  // A completion event of the server for this window's shared image (its serial).
  void Completed(unsigned long serial);
  bool SharedMemory() const { return shmImage_ != nullptr; }

private:
  bool ensureSharedImage(int width, int height);
  void releaseSharedImage();
  void convert(const TPixelBuffer& pixels, const TRect& r, bool keyed, uint32_t keyRgb, char* out, int stride);

  TX11Display& display_;
  Window window_;
  GC gc_ = nullptr;
  bool allowShm_;
  XImage* shmImage_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shmBusy_ = false;
  unsigned long shmSerial_ = 0;
  std::vector<uint32_t> staging_;
};
