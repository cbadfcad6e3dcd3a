#pragma once
// A PNG picture, read and written with libpng. Whatever the file's kind (palette, grey, 16-bit,
// with or without transparency), the image is held as 8-bit truecolour: colour rows of 3 bytes per
// pixel in blue, green, red order, and, for files with an alpha channel, separate alpha rows of one
// byte per pixel. The file's colour type and bit depth are remembered and reported. A single
// transparent colour or palette transparency (tRNS) is kept as a per-pixel mask used for drawing;
// such images report their transparency mode but have no alpha rows, as on the platform.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"

// PNG colour types, with the values of the file format.
constexpr unsigned COLOR_GRAYSCALE = 0;
constexpr unsigned COLOR_RGB = 2;
constexpr unsigned COLOR_PALETTE = 3;
constexpr unsigned COLOR_GRAYSCALEALPHA = 4;
constexpr unsigned COLOR_RGBALPHA = 6;

enum TPngTransparencyMode {
  ptmNone,     // opaque
  ptmBit,      // some pixels fully transparent, the rest opaque (a transparent colour)
  ptmPartial,  // per-pixel alpha (an alpha channel, or palette alpha other than 0 and 255)
};

class TPngImage : public TGraphic {
public:
  TPngImage();
  ~TPngImage() override;
  TPngImage(const TPngImage&) = delete;
  TPngImage& operator=(const TPngImage&) = delete;

  // Replaces the image by a black one of that kind and size; images with an alpha channel start
  // fully transparent. Colour types 0, 2, 3, 4, 6; bit depth 8 or 16 (1, 2, 4 also for grey and
  // palette).
  void CreateBlank(unsigned ColorType, unsigned BitDepth, int cx, int cy);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  unsigned ColorType() const { return colorType_; }
  unsigned BitDepth() const { return bitDepth_; }

  // Row y of colour bytes, blue-green-red, 3 per pixel; y in 0 .. Height-1. The writable rows
  // (these two and AlphaScanline) count as a change of the image when they are asked for: take them
  // again after the image was drawn rather than keep one to write through later.
  uint8_t* Scanline(int y);
  const uint8_t* Scanline(int y) const;
  // Row y of alpha bytes, one per pixel; null when the image has no alpha channel.
  uint8_t* AlphaScanline(int y);
  const uint8_t* AlphaScanline(int y) const;

  TPngTransparencyMode TransparencyMode() const;
  // Drops the alpha channel or the transparent colour so the image draws opaque; colour type 6
  // becomes 2 and 4 becomes 0.
  void RemoveTransparency();
  // New size keeping the top-left region with its alpha; the new area is black (and transparent
  // when there is an alpha channel).
  void Resize(int cx, int cy);

  void Assign(const TGraphic* Source) override;
  std::unique_ptr<TGraphic> Clone() const override;

  // Reads one PNG stream from the stream's position and leaves the stream just after it.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  // The same from and into memory; LoadFromBytes raises EInvalidGraphic for data that is no PNG.
  void LoadFromBytes(const uint8_t* data, size_t size);
  std::vector<uint8_t> SaveToBytes() const;

  // Fits the image into rect, blending by its alpha channel or transparent colour.
  void Draw(TCanvas& Canvas, const TRect& Rect) const override;
  // A canvas on the image's own pixels (its colour and alpha), e.g. as a CopyRect source.
  TCanvas* Canvas();
  // Rises with every change of the image (pixels, size, kind, transparency), so a control can tell
  // whether what it made from the image still holds.
  uint64_t ChangeStamp() const { return stamp_; }

private:
  class Pixels;
  void reset(unsigned colorType, unsigned bitDepth, int cx, int cy);
  // Decodes one PNG stream from data; returns how many bytes it took.
  size_t decode(const uint8_t* data, size_t size);
  // Every change goes through here: the 32-bit copy drawing reads is made afresh.
  void changed();

  int width_ = 0;
  int height_ = 0;
  unsigned colorType_ = COLOR_RGB;
  unsigned bitDepth_ = 8;
  std::vector<uint8_t> color_;  // width*3 per row
  std::vector<uint8_t> alpha_;  // width per row when the file has an alpha channel
  std::vector<uint8_t> mask_;   // width per row for tRNS transparency (palette alpha or 0/255)
  bool maskPartial_ = false;    // the mask holds values other than 0 and 255
  std::unique_ptr<Pixels> pixels_;
  std::unique_ptr<TCanvas> canvas_;
  uint64_t stamp_ = 0;  // ChangeStamp()
};
