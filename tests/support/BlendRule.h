#pragma once
// The blending rule pixel by pixel, as the tests' reference for every faster way of drawing:
// out = (s*a + d*(255-a) + 127) / 255 per colour channel, and the alpha a + (da*(255-a) + 127) / 255.

#include <cstdint>

inline uint32_t Over(uint32_t s, uint32_t d) {
  const uint32_t a = s >> 24;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
  }
  return out | ((a + ((d >> 24) * (255 - a) + 127) / 255) << 24);
}
