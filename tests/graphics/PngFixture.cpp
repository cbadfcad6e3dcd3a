/*
 * Turns a PngFixture into the bytes of a PNG file with libpng's write calls. EncodeFixture sets up
 * the libpng structs, the output vector and the row pointers, encode issues the header, palette
 * and image calls, and append collects what libpng emits. An error inside encode comes out as a
 * std::runtime_error once the structs are freed.
 */
#include "PngFixture.h"

#include <png.h>

#include <stdexcept>

namespace {
void append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// A flush function has to be given: libpng's default one would treat the vector pointer as a FILE.
void noFlush(png_structp) {}

bool encode(png_structp png, png_infop info, const PngFixture* f, png_bytepp rows) {
  // libpng reports errors by a longjmp back to here. The vectors belong to the caller, so the jump
  // does not skip their destructors.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, f->width, f->height, f->bitDepth, f->colorType,
               f->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!f->palette.empty())
    png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(f->palette.data()),
                 static_cast<int>(f->palette.size() / 3));
  png_color_16 color{};
  color.red = f->trnsRed;
  color.green = f->trnsGreen;
  color.blue = f->trnsBlue;
  color.gray = f->trnsGray;
  if (!f->trnsAlpha.empty())
    png_set_tRNS(png, info, f->trnsAlpha.data(), static_cast<int>(f->trnsAlpha.size()), nullptr);
  else if (f->hasTrnsColor)
    png_set_tRNS(png, info, nullptr, 0, &color);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}
}  // namespace

std::vector<uint8_t> EncodeFixture(const PngFixture& f) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append, noFlush);
  // libpng takes non-const row pointers, hence the copy. height must not be 0, as it divides the
  // size: 48 bytes in 4 rows give 12 bytes a row.
  std::vector<uint8_t> data = f.rows;
  const size_t rowBytes = data.size() / static_cast<size_t>(f.height);
  std::vector<png_bytep> rows;
  for (int y = 0; y < f.height; ++y) rows.push_back(data.data() + static_cast<size_t>(y) * rowBytes);
  bool ok = encode(png, info, &f, rows.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("fixture encoding failed");
  return out;
}
