// xshot OUTPUT.png
//   saves what the X display ($DISPLAY) shows as a PNG picture, for the demonstration and for
//   looking at the window without a desktop of one's own.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <vector>

namespace {

// One 8-bit channel of a true-colour pixel.
unsigned char channel(unsigned long pixel, unsigned long mask) {
  // Counting trailing zeros is undefined for 0.
  if (mask == 0) return 0;
  // Mask 0xFF0000 on pixel 0x123456 leaves 0x120000; shifted down by 16 that is 0x12.
  return static_cast<unsigned char>((pixel & mask) >> __builtin_ctzl(mask));
}

// Rows are packed RGB bytes without padding, so rgb must hold width * height * 3 bytes. The result
// is false when the file cannot be opened, libpng reports an error or closing fails.
bool writePng(const char* path, const std::vector<unsigned char>& rgb, int width, int height) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  // libpng reports errors by jumping back here, so this has to be set before the writing calls.
  // The second return clears ok, and control goes on to the cleanup.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  // fclose comes first so that the file is closed after a failure too; it also flushes buffered
  // data, so its result counts.
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xshot OUTPUT.png\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "xshot: cannot open display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  // ZPixmap delivers whole pixel values, which the colour masks below need.
  XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "xshot: cannot read the screen\n");
    return 1;
  }
  std::vector<unsigned char> rgb(static_cast<size_t>(attributes.width) * attributes.height * 3);
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // With a width of 1280, pixel (2, 1) starts at byte (1280 + 2) * 3 = 3846.
      unsigned char* p = rgb.data() + (static_cast<size_t>(y) * attributes.width + x) * 3;
      p[0] = channel(pixel, image->red_mask);
      p[1] = channel(pixel, image->green_mask);
      p[2] = channel(pixel, image->blue_mask);
    }
  // The pixels are in rgb by now, so the image and the connection can go before the file is
  // written.
  XDestroyImage(image);
  XCloseDisplay(display);
  if (!writePng(argv[1], rgb, attributes.width, attributes.height)) {
    std::fprintf(stderr, "xshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
