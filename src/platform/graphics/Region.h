#pragma once
// Regions as the platform's GDI has them: sets of pixels built from rectangles by union, exclusive
// or, intersection and difference, held as y-x banded rectangles so that tens of thousands of 1 x 1
// changes stay cheap. A window's shape is set from one (SetWindowRgn).

#include <vector>

#include "platform/graphics/Rect.h"

using HRGN = struct RegionObject*;

// CombineRgn modes.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
// Results of CombineRgn and GetRgnBox.
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// The largest coordinate a region holds, either way; beyond it CreateRectRgn refuses, so sums of
// coordinates inside the region code never overflow.
constexpr int REGION_COORD_LIMIT = 1 << 27;

// A new region of one rectangle (corners in either order; an empty one gives an empty region).
// Null when the coordinates lie outside what a region can hold.
HRGN CreateRectRgn(int x1, int y1, int x2, int y2);
// dst = src1 (mode) src2; src2 is not read for RGN_COPY. dst may be src1 or src2. RGN_ERROR for a
// null or deleted handle or an unknown mode (dst is then unchanged).
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);
// The same as CombineRgn, always by the general band sweep (without the shortcut that changes only
// the bands a single rectangle touches): for checking that shortcut and for measuring against it.
int CombineRgnBySweep(HRGN dst, HRGN src1, HRGN src2, int mode);
// Frees a region; false for a null or already deleted handle.
bool DeleteObject(HRGN region);
// The smallest rectangle holding the region, and the region's kind (RGN_ERROR for a bad handle).
int GetRgnBox(HRGN region, TRect* box);
// Whether the pixel lies in the region.
bool PtInRegion(HRGN region, int x, int y);

// The region's rectangles, banded: sorted by top, then left; rectangles of one band share top and
// bottom; nothing overlaps. Empty for a bad handle.
std::vector<TRect> RegionRectangles(HRGN region);
