/*
 * Copies a rectangle of a pixel buffer into an X image and has the server draw it at the same
 * place in the window. Send clips the rectangle and tries a shared image as large as the whole
 * buffer; failing that, it packs the rectangle alone into staging_ and sends it inside the
 * request. The shared image is kept between calls and rebuilt when the buffer's size changes. One
 * shared put may be outstanding at a time: shmBusy_ and shmSerial_ track it until Completed or a
 * sync ends it. A failed setup clears allowShm_, so later calls go straight to the plain path.
 */
#include "platform/x11/X11ImageSender.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstring>

#include "platform/x11/X11Display.h"

namespace {

constexpr int nativeByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

// Whether our 0xAARRGGBB words can be copied into the image as they are.
bool takesWords(const XImage* image, const Visual* visual) {
  return image->bits_per_pixel == 32 && image->byte_order == nativeByteOrder && visual->red_mask == 0xFF0000 &&
         visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

// One 8-bit channel into the bits of a visual's mask.
unsigned long channel(unsigned value, unsigned long mask) {
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  // For a red mask of 0xF800, shift is 11 and bits is 5: 0xFF >> 3 gives 31, and 31 << 11 gives
  // 0xF800. A 10-bit channel goes the other way: 0xFF << 2 gives 1020.
  const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
  return (scaled << shift) & mask;
}

}  // namespace

TX11ImageSender::TX11ImageSender(TX11Display& display, Window window, bool useSharedMemory)
    : display_(display), window_(window), allowShm_(useSharedMemory && display.SharedMemoryUsable()) {
  gc_ = XCreateGC(display_.Handle(), window_, 0, nullptr);
  XSetGraphicsExposures(display_.Handle(), gc_, False);
}

TX11ImageSender::~TX11ImageSender() {
  releaseSharedImage();
  if (gc_) XFreeGC(display_.Handle(), gc_);
}

void TX11ImageSender::releaseSharedImage() {
  if (!shmImage_) return;
  Display* d = display_.Handle();
  // The server may still read the segment.
  if (shmBusy_) XSync(d, False);
  shmBusy_ = false;
  XShmDetach(d, &shm_);
  // Frees the image structure only; the pixels belong to the segment. The sync after it makes sure
  // the server has handled the detach before our own mapping goes.
  XDestroyImage(shmImage_);
  shmImage_ = nullptr;
  XSync(d, False);
  shmdt(shm_.shmaddr);
  shm_ = {};
}

bool TX11ImageSender::ensureSharedImage(int width, int height) {
  if (shmImage_ && shmImage_->width == width && shmImage_->height == height) return true;
  releaseSharedImage();
  if (!allowShm_) return false;
  Display* d = display_.Handle();
  XImage* image = XShmCreateImage(d, display_.WindowVisual(), static_cast<unsigned>(display_.WindowDepth()), ZPixmap,
                                  nullptr, &shm_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!image) {
    allowShm_ = false;
    return false;
  }
  // The shared path copies whole words and has no conversion per channel, so a visual of another
  // layout is left to the plain path for good.
  if (!takesWords(image, display_.WindowVisual())) {
    XDestroyImage(image);
    allowShm_ = false;
    return false;
  }
  const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height);
  shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shm_.shmid < 0) {
    XDestroyImage(image);
    allowShm_ = false;
    return false;
  }
  shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
  if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    allowShm_ = false;
    return false;
  }
  shm_.readOnly = False;
  image->data = shm_.shmaddr;
  bool attached = false;
  {
    TX11ErrorTrap trap(d);
    // XShmAttach only tells that the request was queued. A refusal comes later as a protocol
    // error, which Check waits for.
    attached = XShmAttach(d, &shm_) && trap.Check() == 0;
  }
  // Freed by the system once both sides have detached, also when we die.
  shmctl(shm_.shmid, IPC_RMID, nullptr);
  if (!attached) {
    XDestroyImage(image);
    shmdt(shm_.shmaddr);
    shm_ = {};
    allowShm_ = false;
    return false;
  }
  shmImage_ = image;
  return true;
}

void TX11ImageSender::Completed(unsigned long serial) {
  // A completion left over from an earlier put has a lower serial and must not release the image:
  // with shmSerial_ at 120, an event of serial 118 changes nothing.
  if (shmBusy_ && serial >= shmSerial_) shmBusy_ = false;
}

void TX11ImageSender::convert(const TPixelBuffer& pixels, const TRect& r, bool keyed, uint32_t keyRgb, char* out,
                              int stride) {
  const int width = r.Width();
  keyRgb &= 0xFFFFFFu;
  for (int y = r.Top; y < r.Bottom; ++y) {
    const uint32_t* src = pixels.Row(y) + r.Left;
    uint32_t* dst = reinterpret_cast<uint32_t*>(out + static_cast<ptrdiff_t>(y - r.Top) * stride);
    if (!keyed) {
      std::memcpy(dst, src, static_cast<size_t>(width) * sizeof(uint32_t));
      continue;
    }
    // The comparison leaves alpha out, so with key 0x00FF00 both 0xFF00FF00 and 0x0000FF00 become
    // 0.
    for (int i = 0; i < width; ++i) dst[i] = (src[i] & 0xFFFFFFu) == keyRgb ? 0u : src[i];
  }
}

int TX11ImageSender::Send(const TPixelBuffer& pixels, const TRect& r, bool keyed, uint32_t keyRgb) {
  const TRect c = Intersect(r, Rect(0, 0, pixels.Width(), pixels.Height()));
  if (c.IsEmpty()) return 0;
  Display* d = display_.Handle();
  const unsigned w = static_cast<unsigned>(c.Width());
  const unsigned h = static_cast<unsigned>(c.Height());
  if (ensureSharedImage(pixels.Width(), pixels.Height())) {
    // The server may still be reading the previous put from the same memory; writing now would mix
    // two frames.
    if (shmBusy_) {
      XSync(d, False);
      shmBusy_ = false;
    }
    // The image covers the whole buffer, so a rectangle at left 10, top 20 starts 20 *
    // bytes_per_line + 40 bytes in.
    char* origin = shmImage_->data + static_cast<ptrdiff_t>(c.Top) * shmImage_->bytes_per_line +
                   static_cast<ptrdiff_t>(c.Left) * 4;
    convert(pixels, c, keyed, keyRgb, origin, shmImage_->bytes_per_line);
    // Must be read right before the put: a request in between would give shmSerial_ the wrong
    // number.
    shmSerial_ = NextRequest(d);
    XShmPutImage(d, window_, gc_, shmImage_, c.Left, c.Top, c.Left, c.Top, w, h, True);
    shmBusy_ = true;
    return 1;
  }
  staging_.resize(static_cast<size_t>(w) * h);
  XImage* image = XCreateImage(d, display_.WindowVisual(), static_cast<unsigned>(display_.WindowDepth()), ZPixmap, 0,
                               reinterpret_cast<char*>(staging_.data()), w, h, 32, static_cast<int>(w * 4));
  if (!image) return 0;
  if (takesWords(image, display_.WindowVisual())) {
    convert(pixels, c, keyed, keyRgb, image->data, image->bytes_per_line);
  } else {
    const Visual* v = display_.WindowVisual();
    for (int y = c.Top; y < c.Bottom; ++y)
      for (int x = c.Left; x < c.Right; ++x) {
        uint32_t p = pixels.Pixel(x, y);
        if (keyed && (p & 0xFFFFFFu) == (keyRgb & 0xFFFFFFu)) p = 0;
        const unsigned long value = channel((p >> 16) & 0xFF, v->red_mask) | channel((p >> 8) & 0xFF, v->green_mask) |
                                    channel(p & 0xFF, v->blue_mask);
        XPutPixel(image, x - c.Left, y - c.Top, value);
      }
  }
  XPutImage(d, window_, gc_, image, 0, 0, c.Left, c.Top, w, h);
  image->data = nullptr;  // ours
  XDestroyImage(image);
  return 1;
}
