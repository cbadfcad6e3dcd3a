#pragma once
// PNG files written straight with libpng, so decoding is tested against files our own encoder did
// not make.

#include <cstdint>
#include <vector>

struct PngFixture {
  int width = 0;
  int height = 0;
  int colorType = 2;
  int bitDepth = 8;
  bool interlaced = false;
  // Packed rows as the file stores them (big-endian 16-bit samples, low-bit samples packed).
  std::vector<uint8_t> rows;
  std::vector<uint8_t> palette;     // r, g, b triples
  std::vector<uint8_t> trnsAlpha;   // palette alpha entries
  bool hasTrnsColor = false;
  uint16_t trnsRed = 0, trnsGreen = 0, trnsBlue = 0, trnsGray = 0;
};

std::vector<uint8_t> EncodeFixture(const PngFixture& f);
