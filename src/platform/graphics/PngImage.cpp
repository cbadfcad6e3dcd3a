/*
 * Turns PNG data into separate 8-bit planes and back: colour as BGR triples, plus an alpha plane
 * or a mask taken from the file's tRNS chunk. Decoding lets libpng expand each file to BGRA rows
 * and splits them; encoding picks samples from the planes by the remembered colour type and depth.
 * Painting goes through a nested surface that merges the planes into cached 32-bit rows. Code that
 * alters the planes must call changed() to drop that cache, except WritePixels, which patches it.
 */
#include "platform/graphics/PngImage.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/graphics/StreamBytes.h"
#include "platform/rtl/MemoryStream.h"

// The image seen as 32-bit pixels, so canvases can read it (CopyRect from the image's canvas) and
// draw on it. Alpha comes from the alpha channel, else from the transparency mask, else is 255.
// Drawing reads whole rows of a 32-bit copy of the image, made on first use and kept until the
// image changes; writes through the image's canvas keep it up to date. Canvases on several threads
// may draw the same image at once, so the copy is made under a lock.
class TPngImage::Pixels : public TSurface {
public:
  explicit Pixels(TPngImage& png) : png_(png) {}
  int Width() const override { return png_.width_; }
  int Height() const override { return png_.height_; }

  // Does not build the cache: without a valid copy it converts just the n pixels asked for. The
  // range is not checked, so the caller must stay inside the image.
  void ReadPixels(int x, int y, int n, uint32_t* out) const override {
    if (valid_.load(std::memory_order_acquire)) {
      std::memcpy(out, cacheRow(y) + x, static_cast<size_t>(n) * sizeof(uint32_t));
      return;
    }
    convert(x, y, n, out);
  }

  void WritePixels(int x, int y, int n, const uint32_t* in) override {
    // Three bytes per pixel, rows without padding: in an image 10 wide, x = 3, y = 2 starts at
    // byte (2 * 10 + 3) * 3 = 69.
    uint8_t* c = png_.color_.data() + (static_cast<size_t>(y) * png_.width_ + x) * 3;
    uint8_t* a = png_.alpha_.empty() ? nullptr : png_.alpha_.data() + static_cast<size_t>(y) * png_.width_ + x;
    for (int i = 0; i < n; ++i, c += 3) {
      c[0] = static_cast<uint8_t>(in[i]);
      c[1] = static_cast<uint8_t>(in[i] >> 8);
      c[2] = static_cast<uint8_t>(in[i] >> 16);
      if (a) a[i] = static_cast<uint8_t>(in[i] >> 24);
    }
    // Counted here rather than through changed(), which would also mark the cache stale and cost a
    // full rebuild after each small write.
    ++png_.stamp_;
    // The copy takes what the image now holds (without an alpha channel, not the alpha written).
    if (valid_.load(std::memory_order_relaxed)) convert(x, y, n, cacheRow(y) + x);
  }

  // The row holds Width() pixels. The pointer leads into the cache, so ask again after a change of
  // size, when a rebuild may move the rows.
  const uint32_t* RowPointer(int y) const override {
    if (!valid_.load(std::memory_order_acquire)) build();
    return cacheRow(y);
  }

  // The image changed in a way the copy cannot follow; the next row asked for makes it afresh.
  void Stale() { valid_.store(false, std::memory_order_relaxed); }

private:
  const uint32_t* cacheRow(int y) const { return cache_.data() + static_cast<size_t>(y) * png_.width_; }
  uint32_t* cacheRow(int y) { return cache_.data() + static_cast<size_t>(y) * png_.width_; }

  // Packs the planes as 0xAARRGGBB without multiplying by alpha: bytes 0x10, 0x20, 0x30 with no
  // alpha row give 0xFF302010.
  void convert(int x, int y, int n, uint32_t* out) const {
    const uint8_t* c = png_.color_.data() + (static_cast<size_t>(y) * png_.width_ + x) * 3;
    const uint8_t* a = alphaRow(y);
    if (a) {
      a += x;
      for (int i = 0; i < n; ++i, c += 3)
        out[i] = (uint32_t{a[i]} << 24) | (uint32_t{c[2]} << 16) | (uint32_t{c[1]} << 8) | c[0];
    } else {
      for (int i = 0; i < n; ++i, c += 3)
        out[i] = 0xFF000000u | (uint32_t{c[2]} << 16) | (uint32_t{c[1]} << 8) | c[0];
    }
  }

  void build() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Several threads may find the cache missing and queue on the lock; this second test lets
    // those after the first leave without building again.
    if (valid_.load(std::memory_order_relaxed)) return;
    const int w = png_.width_, h = png_.height_;
    cache_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) convert(0, y, w, cache_.data() + static_cast<size_t>(y) * w);
    // Set only after the last row is filled, because readers test this flag without the lock and
    // then read the cache directly.
    valid_.store(true, std::memory_order_release);
  }

  const uint8_t* alphaRow(int y) const {
    if (!png_.alpha_.empty()) return png_.alpha_.data() + static_cast<size_t>(y) * png_.width_;
    if (!png_.mask_.empty()) return png_.mask_.data() + static_cast<size_t>(y) * png_.width_;
    return nullptr;
  }

  TPngImage& png_;
  mutable std::mutex lock_;
  mutable std::vector<uint32_t> cache_;
  mutable std::atomic<bool> valid_{false};
};

namespace {

// libpng reports errors by longjmp. Every libpng call that can fail runs inside one of the small
// functions below, which hold only plain data, so the jump never skips a destructor.

struct ErrorSink {
  // A fixed array, so onError can fill it without allocating. The sink lives in the caller of the
  // helpers and so outlasts the jump.
  char message[200] = {};
};

// Must not return, or libpng would carry on after the error. The text is cut to 199 characters,
// then control lands at the setjmp of the running helper, which returns false.
[[noreturn]] void onError(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", msg);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void readBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // Written as a subtraction because pos never exceeds size, so it cannot wrap, while pos + n
  // could. png_error does not return, so the copy runs only with enough bytes left.
  if (r->size - r->pos < n) png_error(png, "unexpected end of data");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

// The largest picture the reader decodes: a side, and all pixels.
constexpr png_uint_32 maxPngSide = 16384;
// 16384 x 1024 just passes, 4097 x 4096 does not. At four bytes a pixel this caps the BGRA buffer
// in decode() at 64 MiB.
constexpr uint64_t maxPngPixels = 16u * 1024 * 1024;

struct DecodedHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  bool hasTrns = false;
  // Set only for a palette with an entry alpha from 1 to 254. A grey or RGB tRNS names one fully
  // transparent colour and leaves this false.
  bool trnsPartial = false;
  size_t rowBytes = 0;
};

// Reads the header and sets the transformations that give 8-bit BGRA rows for every kind of file.
bool readHeader(png_structp png, png_infop info, DecodedHeader* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  // These are read before png_read_update_info, after which the getters describe the transformed
  // rows; SaveToBytes() later needs the file's own type and depth.
  h->width = png_get_image_width(png, info);
  h->height = png_get_image_height(png, info);
  h->bitDepth = png_get_bit_depth(png, info);
  h->colorType = png_get_color_type(png, info);
  // A file with a real alpha channel does not count here, so decode() fills alpha_ or mask_ but
  // never both.
  h->hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0 && (h->colorType & PNG_COLOR_MASK_ALPHA) == 0;
  if (h->hasTrns && h->colorType == PNG_COLOR_TYPE_PALETTE) {
    png_bytep alpha = nullptr;
    int count = 0;
    png_get_tRNS(png, info, &alpha, &count, nullptr);
    for (int i = 0; i < count; ++i)
      if (alpha[i] != 0 && alpha[i] != 255) h->trnsPartial = true;
  }
  png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to an alpha channel
  if (h->bitDepth == 16) png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Files with neither alpha nor tRNS get an opaque fourth byte, so the rows come out at the four
  // bytes a pixel that decode() insists on.
  if ((h->colorType & PNG_COLOR_MASK_ALPHA) == 0 && !h->hasTrns) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  h->rowBytes = png_get_rowbytes(png, info);
  return true;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reads on through the end chunk, so that the reader's position stops just after this PNG, where
  // LoadFromStream() leaves the stream.
  png_read_end(png, nullptr);
  return true;
}

struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct MemoryWriter {
  std::vector<uint8_t>* out;
  bool failed;
};

void writeBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* w = static_cast<MemoryWriter*>(png_get_io_ptr(png));
  // A C++ exception must not travel through libpng's C frames, so a failed insert is caught and
  // flagged. The png_error call stands outside the handler, so its jump does not leave a catch
  // block midway.
  try {
    w->out->insert(w->out->end(), data, data + n);
  } catch (...) {
    w->failed = true;
  }
  if (w->failed) png_error(png, "out of memory");
}

// A vector needs no flushing, but with a null callback libpng would use its default one, which
// treats the io pointer as a FILE.
void flushBytes(png_structp) {}

struct EncodeParams {
  png_uint_32 width;
  png_uint_32 height;
  int bitDepth;
  int colorType;
  const png_color* palette;
  int paletteSize;
  const png_byte* trnsAlpha;  // palette alpha
  int trnsCount;
  const png_color_16* trnsColor;  // grey / RGB transparent colour
  png_bytepp rows;
};

bool writeImage(png_structp png, png_infop info, const EncodeParams* p) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, p->width, p->height, p->bitDepth, p->colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (p->palette) png_set_PLTE(png, info, p->palette, p->paletteSize);
  if (p->trnsAlpha || p->trnsColor)
    png_set_tRNS(png, info, p->trnsAlpha, p->trnsCount, const_cast<png_color_16p>(p->trnsColor));
  png_write_info(png, info);
  png_write_image(png, p->rows);
  png_write_end(png, nullptr);
  return true;
}

struct WriteStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStruct() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

[[noreturn]] void invalid(const char* message) { throw EInvalidGraphic(Utf8ToString(message)); }

}  // namespace

TPngImage::TPngImage() : pixels_(std::make_unique<Pixels>(*this)), canvas_(std::make_unique<TCanvas>()) {}

TPngImage::~TPngImage() = default;

// The lock in build() only orders readers among themselves, so no other thread may draw the image
// while it is being changed.
void TPngImage::changed() {
  pixels_->Stale();
  ++stamp_;
}

void TPngImage::reset(unsigned colorType, unsigned bitDepth, int cx, int cy) {
  cx = std::max(cx, 0);
  cy = std::max(cy, 0);
  const size_t count = static_cast<size_t>(cx) * static_cast<size_t>(cy);
  // Both planes are allocated before a member is touched, so running out of memory leaves the old
  // image whole.
  std::vector<uint8_t> color(count * 3, 0);
  std::vector<uint8_t> alpha((colorType & 4) ? count : 0, 0);
  color_ = std::move(color);
  alpha_ = std::move(alpha);
  mask_.clear();
  maskPartial_ = false;
  width_ = cx;
  height_ = cy;
  colorType_ = colorType;
  bitDepth_ = bitDepth;
  changed();
}

// The depth does not affect the planes, which hold 8 bits a sample whatever is asked;
// SaveToBytes() uses it to choose the sample size.
void TPngImage::CreateBlank(unsigned ColorType, unsigned BitDepth, int cx, int cy) {
  const bool typeOk = ColorType == COLOR_GRAYSCALE || ColorType == COLOR_RGB || ColorType == COLOR_PALETTE ||
                      ColorType == COLOR_GRAYSCALEALPHA || ColorType == COLOR_RGBALPHA;
  const bool lowDepth = BitDepth == 1 || BitDepth == 2 || BitDepth == 4;
  const bool depthOk = BitDepth == 8 || (BitDepth == 16 && ColorType != COLOR_PALETTE) ||
                       (lowDepth && (ColorType == COLOR_GRAYSCALE || ColorType == COLOR_PALETTE));
  if (!typeOk || !depthOk) throw EInvalidGraphic(u"Invalid PNG colour type or bit depth");
  reset(ColorType, BitDepth, cx, cy);
}

// Counts as a change when called, not when written to. Finish writing before the image is drawn
// again: once the cache is rebuilt, later writes through the old pointer do not show until another
// change.
uint8_t* TPngImage::Scanline(int y) {
  changed();
  return color_.data() + static_cast<size_t>(y) * width_ * 3;
}
const uint8_t* TPngImage::Scanline(int y) const { return color_.data() + static_cast<size_t>(y) * width_ * 3; }
// Null when there is no alpha plane, which includes images whose transparency is only a mask.
uint8_t* TPngImage::AlphaScanline(int y) {
  changed();
  return alpha_.empty() ? nullptr : alpha_.data() + static_cast<size_t>(y) * width_;
}
const uint8_t* TPngImage::AlphaScanline(int y) const {
  return alpha_.empty() ? nullptr : alpha_.data() + static_cast<size_t>(y) * width_;
}

// Decided by colour type, not by looking at pixels: an image with an alpha channel is ptmPartial
// even if every alpha is 255.
TPngTransparencyMode TPngImage::TransparencyMode() const {
  if (colorType_ & 4) return ptmPartial;
  if (!mask_.empty()) return maskPartial_ ? ptmPartial : ptmBit;
  return ptmNone;
}

// Colour bytes stay, so pixels that were hidden now show whatever colour they stored.
void TPngImage::RemoveTransparency() {
  alpha_.clear();
  mask_.clear();
  maskPartial_ = false;
  if (colorType_ == COLOR_RGBALPHA) colorType_ = COLOR_RGB;
  if (colorType_ == COLOR_GRAYSCALEALPHA) colorType_ = COLOR_GRAYSCALE;
  changed();
}

// Crops or extends at the right and bottom without scaling: going from 4 x 4 to 6 x 2 keeps
// columns 0 to 3 of rows 0 and 1 and makes columns 4 and 5 black.
void TPngImage::Resize(int cx, int cy) {
  cx = std::max(cx, 0);
  cy = std::max(cy, 0);
  const size_t count = static_cast<size_t>(cx) * static_cast<size_t>(cy);
  std::vector<uint8_t> color(count * 3, 0);
  std::vector<uint8_t> alpha(alpha_.empty() ? 0 : count, 0);
  // A pixel the mask did not cover was opaque; new pixels are transparent like new alpha pixels.
  std::vector<uint8_t> mask(mask_.empty() ? 0 : count, 0);
  const int keepW = std::min(cx, width_), keepH = std::min(cy, height_);
  for (int y = 0; keepW > 0 && y < keepH; ++y) {
    // as_const selects the read-only Scanline; the other one would call changed() for each row.
    std::memcpy(color.data() + static_cast<size_t>(y) * cx * 3, std::as_const(*this).Scanline(y), static_cast<size_t>(keepW) * 3);
    if (!alpha.empty())
      std::memcpy(alpha.data() + static_cast<size_t>(y) * cx, std::as_const(*this).AlphaScanline(y), static_cast<size_t>(keepW));
    if (!mask.empty())
      std::memcpy(mask.data() + static_cast<size_t>(y) * cx, mask_.data() + static_cast<size_t>(y) * width_,
                  static_cast<size_t>(keepW));
  }
  color_ = std::move(color);
  alpha_ = std::move(alpha);
  mask_ = std::move(mask);
  width_ = cx;
  height_ = cy;
  changed();
}

void TPngImage::Assign(const TGraphic* Source) {
  if (Source == this) return;
  if (!Source) {
    reset(COLOR_RGB, 8, 0, 0);
    return;
  }
  // Checked before any member is written, so a source of the wrong class leaves this image as it
  // was.
  auto* png = dynamic_cast<const TPngImage*>(Source);
  if (!png) throw EConvertError(u"Cannot assign this graphic to a TPngImage");
  color_ = png->color_;
  alpha_ = png->alpha_;
  mask_ = png->mask_;
  maskPartial_ = png->maskPartial_;
  width_ = png->width_;
  height_ = png->height_;
  colorType_ = png->colorType_;
  bitDepth_ = png->bitDepth_;
  changed();
}

// Going through Assign() gives the copy its own surface and cache, since the surface refers to the
// one image it was made for.
std::unique_ptr<TGraphic> TPngImage::Clone() const {
  auto copy = std::make_unique<TPngImage>();
  copy->Assign(this);
  return copy;
}

void TPngImage::LoadFromBytes(const uint8_t* data, size_t size) { decode(data, size); }

size_t TPngImage::decode(const uint8_t* data, size_t size) {
  // The size test comes first, so decode(nullptr, 0) raises the usual error without touching the
  // pointer.
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) invalid("Not a PNG image");
  ErrorSink sink;
  ReadStruct rs;
  rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
  if (!rs.png) throw EOutOfMemory(u"Out of memory");
  rs.info = png_create_info_struct(rs.png);
  if (!rs.info) throw EOutOfMemory(u"Out of memory");
  MemoryReader reader{data, size, 0};
  png_set_read_fn(rs.png, &reader, readBytes);

  // A header alone can ask for terabytes; no picture of ours comes near these limits.
  png_set_user_limits(rs.png, maxPngSide, maxPngSide);
  DecodedHeader h;
  if (!readHeader(rs.png, rs.info, &h)) invalid(sink.message);
  if (h.rowBytes != static_cast<size_t>(h.width) * 4) invalid("Unsupported PNG layout");
  // Both sides can pass their limit and the product still be too big: 16384 x 16384 is 16 times
  // the pixels allowed.
  if (static_cast<uint64_t>(h.width) * h.height > maxPngPixels) invalid("PNG image too large");

  const size_t count = static_cast<size_t>(h.width) * h.height;
  std::vector<uint8_t> bgra(count * 4);
  std::vector<png_bytep> rows(h.height);
  for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = bgra.data() + static_cast<size_t>(y) * h.rowBytes;
  if (!readRows(rs.png, rs.info, rows.data())) invalid(sink.message);

  const unsigned colorType = static_cast<unsigned>(h.colorType);
  const bool hasAlpha = (colorType & 4) != 0;
  std::vector<uint8_t> color(count * 3), alpha(hasAlpha ? count : 0), mask(h.hasTrns ? count : 0);
  // For i = 2, bytes 8 to 10 of bgra go to bytes 6 to 8 of color, and byte 11 becomes the alpha or
  // mask value, or is dropped.
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(&color[i * 3], &bgra[i * 4], 3);
    if (hasAlpha) alpha[i] = bgra[i * 4 + 3];
    if (h.hasTrns) mask[i] = bgra[i * 4 + 3];
  }
  // Members change only from here on, after everything that can throw, so a bad file leaves the
  // previous picture in place.
  color_ = std::move(color);
  alpha_ = std::move(alpha);
  mask_ = std::move(mask);
  maskPartial_ = h.trnsPartial;
  width_ = static_cast<int>(h.width);
  height_ = static_cast<int>(h.height);
  colorType_ = colorType;
  bitDepth_ = static_cast<unsigned>(h.bitDepth);
  changed();
  return reader.pos;
}

std::vector<uint8_t> TPngImage::SaveToBytes() const {
  if (Empty()) throw EInvalidGraphic(u"Cannot save an empty PNG image");
  int colorType = static_cast<int>(colorType_);
  // Decided from the stored type, so a palette image that falls back to truecolour below stays at
  // 8 bits. Depths 1, 2 and 4 are also written as 8.
  const bool wide = bitDepth_ == 16 && colorType != PNG_COLOR_TYPE_PALETTE;
  const int depth = wide ? 16 : 8;
  const size_t count = static_cast<size_t>(width_) * height_;
  auto maskAt = [&](size_t i) -> uint8_t { return mask_.empty() ? 255 : mask_[i]; };

  // A palette image writes the colours it uses (with their transparency); more than 256 of them
  // cannot be a palette, so such an image is written as truecolour.
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;
  std::vector<uint8_t> indexes;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    std::map<uint32_t, uint8_t> lookup;
    indexes.resize(count);
    for (size_t i = 0; i < count && colorType == PNG_COLOR_TYPE_PALETTE; ++i) {
      const uint8_t* c = &color_[i * 3];
      // The mask value is part of the key: one colour with two transparencies takes two palette
      // entries.
      const uint32_t key = (uint32_t{maskAt(i)} << 24) | (uint32_t{c[2]} << 16) | (uint32_t{c[1]} << 8) | c[0];
      auto it = lookup.find(key);
      if (it == lookup.end()) {
        // A 257th distinct key has no index left in a byte. Changing colorType ends the loop and
        // keeps the partial palette out of the file.
        if (lookup.size() == 256) {
          colorType = mask_.empty() ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
          break;
        }
        // The size is taken before the insertion, so the first key gets 0 and each index matches
        // the entry's place in palette.
        it = lookup.emplace(key, static_cast<uint8_t>(lookup.size())).first;
        palette.push_back(png_color{c[2], c[1], c[0]});
        paletteAlpha.push_back(maskAt(i));
      }
      indexes[i] = it->second;
    }
    bool anyTransparent = std::any_of(paletteAlpha.begin(), paletteAlpha.end(), [](png_byte a) { return a != 255; });
    if (!anyTransparent) paletteAlpha.clear();
  }
  // Such an image has no alpha plane, so its alpha samples must come from the mask.
  const bool rgbaFallback = colorType_ == COLOR_PALETTE && colorType == PNG_COLOR_TYPE_RGB_ALPHA;

  // A single transparent colour: the colour of the first pixel the mask hides.
  png_color_16 trnsColor{};
  bool hasTrnsColor = false;
  if ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB) && !mask_.empty()) {
    for (size_t i = 0; i < count; ++i) {
      if (mask_[i] != 0) continue;
      // The transparent colour must equal the 16-bit samples written below: 0x80 * 257 is 0x8080,
      // the same byte twice.
      const int scale = wide ? 257 : 1;
      trnsColor.red = static_cast<png_uint_16>(color_[i * 3 + 2] * scale);
      trnsColor.green = static_cast<png_uint_16>(color_[i * 3 + 1] * scale);
      trnsColor.blue = static_cast<png_uint_16>(color_[i * 3] * scale);
      trnsColor.gray = trnsColor.green;
      hasTrnsColor = true;
      break;
    }
  }

  const int channels = colorType == PNG_COLOR_TYPE_GRAY ? 1
                       : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : colorType == PNG_COLOR_TYPE_PALETTE ? 1
                       : colorType == PNG_COLOR_TYPE_RGB ? 3
                                                         : 4;
  const int sampleBytes = colorType == PNG_COLOR_TYPE_PALETTE ? 1 : depth / 8;
  // A 16-bit RGB image 10 wide needs 10 * 3 * 2 = 60 bytes a row, a palette image 10.
  const size_t rowBytes = static_cast<size_t>(width_) * channels * sampleBytes;
  std::vector<uint8_t> data(rowBytes * height_);
  std::vector<png_bytep> rows(static_cast<size_t>(height_));
  for (int y = 0; y < height_; ++y) {
    uint8_t* out = data.data() + static_cast<size_t>(y) * rowBytes;
    rows[static_cast<size_t>(y)] = out;
    for (int x = 0; x < width_; ++x) {
      const size_t i = static_cast<size_t>(y) * width_ + x;
      const uint8_t* c = &color_[i * 3];
      const uint8_t a = !alpha_.empty() ? alpha_[i] : rgbaFallback ? maskAt(i) : 255;
      uint8_t samples[4];
      int n = 0;
      switch (colorType) {
        // This continue moves on to the next pixel, skipping the sample loop below.
        case PNG_COLOR_TYPE_PALETTE: *out++ = indexes[i]; continue;
        // Grey images hold equal colour bytes; green stands for all three.
        case PNG_COLOR_TYPE_GRAY: samples[n++] = c[1]; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: samples[n++] = c[1]; samples[n++] = a; break;
        case PNG_COLOR_TYPE_RGB: samples[n++] = c[2]; samples[n++] = c[1]; samples[n++] = c[0]; break;
        default: samples[n++] = c[2]; samples[n++] = c[1]; samples[n++] = c[0]; samples[n++] = a; break;
      }
      for (int k = 0; k < n; ++k) {
        *out++ = samples[k];
        if (wide) *out++ = samples[k];  // v * 257, big-endian
      }
    }
  }

  std::vector<uint8_t> result;
  ErrorSink sink;
  WriteStruct ws;
  ws.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
  if (!ws.png) throw EOutOfMemory(u"Out of memory");
  ws.info = png_create_info_struct(ws.png);
  if (!ws.info) throw EOutOfMemory(u"Out of memory");
  MemoryWriter writer{&result, false};
  png_set_write_fn(ws.png, &writer, writeBytes, flushBytes);
  EncodeParams params{static_cast<png_uint_32>(width_),
                      static_cast<png_uint_32>(height_),
                      colorType == PNG_COLOR_TYPE_PALETTE ? 8 : depth,
                      colorType,
                      colorType == PNG_COLOR_TYPE_PALETTE ? palette.data() : nullptr,
                      static_cast<int>(palette.size()),
                      colorType == PNG_COLOR_TYPE_PALETTE && !paletteAlpha.empty() ? paletteAlpha.data() : nullptr,
                      static_cast<int>(paletteAlpha.size()),
                      hasTrnsColor ? &trnsColor : nullptr,
                      rows.data()};
  if (!writeImage(ws.png, ws.info, &params)) {
    // The flag tells a failed allocation in writeBytes apart from an error of libpng's own.
    if (writer.failed) throw EOutOfMemory(u"Out of memory");
    invalid(sink.message);
  }
  return result;
}

// Reads exactly one PNG stream: the stream is left just after its end, so pictures stored one
// after another can be read in turn. A failed read leaves the position where it was.
void TPngImage::LoadFromStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  size_t used = 0;
  if (auto* memory = dynamic_cast<TMemoryStream*>(&Stream)) {
    const int64_t size = memory->Size();
    const auto* base = static_cast<const uint8_t*>(memory->Memory());
    // A position before the start (a memory stream accepts one) has no bytes to read, like one at the end.
    const bool inside = start >= 0 && start < size;
    // Memory streams are decoded in place, without a copy. The empty call is there to raise the
    // same error as other data that is not a PNG.
    used = inside ? decode(base + start, static_cast<size_t>(size - start)) : decode(nullptr, 0);
  } else {
    std::vector<uint8_t> bytes = ReadRestOfStream(Stream);
    // Put back before decoding, because decode() may throw and the position must then be the old
    // one.
    Stream.SetPosition(start);
    used = decode(bytes.data(), bytes.size());
  }
  // Reached only on success: a PNG of 250 bytes starting at 100 leaves the stream at 350.
  Stream.SetPosition(start + static_cast<int64_t>(used));
}

void TPngImage::SaveToStream(TStream& Stream) const {
  // Encoding finishes before the stream is touched, so an image that cannot be encoded writes
  // nothing.
  std::vector<uint8_t> bytes = SaveToBytes();
  WriteToStream(Stream, bytes);
}

void TPngImage::Draw(TCanvas& canvas, const TRect& r) const {
  // The last argument is false only for images with neither alpha nor mask, whose pixels all read
  // as alpha 255.
  canvas.DrawSurface(r, *pixels_, Rect(0, 0, width_, height_), TransparencyMode() != ptmNone);
}

TCanvas* TPngImage::Canvas() {
  // The canvas and its target both belong to this image, so the returned pointer must not outlive
  // it.
  canvas_->SetTarget(pixels_.get());
  return canvas_.get();
}
