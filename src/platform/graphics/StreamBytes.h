#pragma once
// Pictures are decoded from and encoded into memory; these move the bytes between memory and a
// stream.

#include <cstdint>
#include <vector>

class TStream;

// Everything from the stream's position to its end.
std::vector<uint8_t> ReadRestOfStream(TStream& stream);
void WriteToStream(TStream& stream, const std::vector<uint8_t>& bytes);
