/*
 * Tests the region functions against PixelSet, a plain grid of flags that goes through the same
 * combinations. Random regions and their models are built side by side, combined in each mode, and
 * ExpectSame then compares pixels, kind, box and the list of rectangles. CombineRgn is also held
 * against CombineRgnBySweep, which must give identical rectangles. Further tests cover shared
 * handles, bad handles, coordinate limits, empty shapes and use from several threads. The Rgn
 * wrapper frees its handle at the end of its scope, so a handle placed in one must not be deleted
 * by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/graphics/Region.h"

namespace {

// A region freed with the test.
struct Rgn {
  HRGN h;
  // Takes ownership of a handle made elsewhere, such as the result of RandomRegion.
  explicit Rgn(HRGN region) : h(region) {}
  Rgn(int x1, int y1, int x2, int y2) : h(CreateRectRgn(x1, y1, x2, y2)) {}
  ~Rgn() {
    if (h) DeleteObject(h);
  }
  // Copying is barred because two wrappers would delete the same handle.
  Rgn(const Rgn&) = delete;
  Rgn& operator=(const Rgn&) = delete;
  operator HRGN() const { return h; }
};

// The pixels the tests play in; regions are checked a little beyond it, where they must be empty.
constexpr int kSide = 40;
constexpr int kMargin = 3;

// The plain model of a region: one flag per pixel of the area.
struct PixelSet {
  // Flags are stored row by row: the pixel at x 5, y 2 is entry 2 * 40 + 5 = 85.
  std::vector<bool> in = std::vector<bool>(kSide * kSide, false);

  // Pixels outside the area read as not set, which lets ExpectSame probe the margin without a
  // bounds error.
  bool At(int x, int y) const { return x >= 0 && y >= 0 && x < kSide && y < kSide && in[y * kSide + x]; }
  // Applies mode with a rectangle given by any two corners, as CreateRectRgn takes them.
  void Apply(int mode, int x1, int y1, int x2, int y2) {
    // Right and bottom are exclusive: corners (5, 7) and (2, 1) cover columns 2 to 4 and rows 1 to
    // 6. Corners must lie within 0 to kSide, because the loop below writes to the grid unchecked.
    const int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    // The rectangle becomes a full set of its own, so that RGN_AND also clears the pixels outside
    // it.
    PixelSet other;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) other.in[y * kSide + x] = true;
    Apply(mode, other);
  }
  void Apply(int mode, const PixelSet& other) {
    for (size_t i = 0; i < in.size(); ++i) {
      const bool a = in[i], b = other.in[i];
      switch (mode) {
        case RGN_AND: in[i] = a && b; break;
        case RGN_OR: in[i] = a || b; break;
        case RGN_XOR: in[i] = a != b; break;
        case RGN_DIFF: in[i] = a && !b; break;
        default: break;  // RGN_COPY keeps the first
      }
    }
  }
  // NULLREGION, SIMPLEREGION when the pixels form exactly one rectangle, COMPLEXREGION.
  int Kind() const {
    // The box starts inside out, so the first pixel found sets all four edges. r and b end up one
    // past the last pixel.
    int l = kSide, t = kSide, r = -1, b = -1, count = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        if (At(x, y)) {
          l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1);
          ++count;
        }
    if (count == 0) return NULLREGION;
    // The pixels form one rectangle exactly when they fill their box. An L of 5 x 5 and 2 x 4 has
    // 33 pixels in a 5 x 9 box of 45, so it is complex.
    return count == (r - l) * (b - t) ? SIMPLEREGION : COMPLEXREGION;
  }
};

// Everything a region's answers must agree on with the model: each pixel, the kind, the box,
// and rectangles that are banded, disjoint, in their single form (touching spans joined, touching
// bands with equal spans joined) and cover exactly the pixels.
void ExpectSame(HRGN region, const PixelSet& model, const std::string& what) {
  // A failed ASSERT in here leaves only this helper, so callers that loop must look at
  // HasFatalFailure themselves.
  SCOPED_TRACE(what);
  for (int y = -kMargin; y < kSide + kMargin; ++y)
    for (int x = -kMargin; x < kSide + kMargin; ++x)
      ASSERT_EQ(PtInRegion(region, x, y), model.At(x, y)) << "pixel " << x << "," << y;
  TRect box;
  EXPECT_EQ(GetRgnBox(region, &box), model.Kind());
  const std::vector<TRect> rects = RegionRectangles(region);
  PixelSet covered;
  // Grows into the box around the rectangles. For an empty region it stays a default TRect, and
  // GetRgnBox must report the same.
  TRect bounds;
  for (size_t i = 0; i < rects.size(); ++i) {
    const TRect& r = rects[i];
    ASSERT_FALSE(r.IsEmpty());
    bounds = Union(bounds, r);
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) {
        ASSERT_TRUE(model.At(x, y)) << "rectangle " << i << " covers " << x << "," << y << " outside";
        ASSERT_FALSE(covered.At(x, y)) << "rectangles overlap at " << x << "," << y;
        // Marking pixels as they are covered serves twice: a second visit reveals an overlap, and
        // the comparison after the loop reveals pixels that no rectangle reached.
        covered.in[y * kSide + x] = true;
      }
    if (i == 0) continue;
    const TRect& p = rects[i - 1];
    // An equal top means the same band. The gap to the previous span must then be strict, since
    // spans that touch, such as 0 to 5 and 5 to 9, have to be one rectangle.
    if (p.Top == r.Top) {
      EXPECT_EQ(p.Bottom, r.Bottom) << "one band, two heights";
      EXPECT_LT(p.Right, r.Left) << "spans of a band out of order or touching";
    } else {
      // Equality is allowed here: bands may touch, as long as their spans differ, which is checked
      // further down.
      EXPECT_LE(p.Bottom, r.Top) << "bands out of order or overlapping";
    }
  }
  EXPECT_EQ(covered.in, model.in) << "rectangles miss pixels";
  EXPECT_EQ(box, bounds);
  // Two bands that touch differ in their spans.
  struct BandSpans {
    int top, bottom;
    std::vector<std::pair<int, int>> spans;
  };
  // Regroups the flat list into bands by top edge; this works because rectangles of one band
  // follow each other.
  std::vector<BandSpans> bands;
  for (const TRect& r : rects) {
    if (bands.empty() || bands.back().top != r.Top) bands.push_back({r.Top, r.Bottom, {}});
    bands.back().spans.emplace_back(r.Left, r.Right);
  }
  for (size_t i = 1; i < bands.size(); ++i) {
    // Bands with a gap between them may have equal spans, as they cannot be joined.
    if (bands[i - 1].bottom == bands[i].top) {
      EXPECT_NE(bands[i - 1].spans, bands[i].spans) << "touching bands at " << bands[i].top << " with equal spans";
    }
  }
}

// RGN_COPY has to stay last: RandomRegion draws from the first four entries alone, since a copy
// would change nothing there.
const int kModes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY};

// A random rectangle in the area, corners in any order, now and then empty.
void RandomCorners(std::mt19937& rng, int* c) {
  // kSide itself is a valid corner, because right and bottom edges are exclusive.
  std::uniform_int_distribution<int> coord(0, kSide);
  for (int i = 0; i < 4; ++i) c[i] = coord(rng);
  // One draw in eight is forced to zero width, so that empty regions come up regularly.
  if (rng() % 8 == 0) c[2] = c[0];
}

// A region of several random rectangles combined in random ways, and its model.
HRGN RandomRegion(std::mt19937& rng, PixelSet& model) {
  // The caller owns the returned handle, and model is overwritten. Both go through the same steps,
  // so they describe the same pixels.
  int c[4];
  RandomCorners(rng, c);
  HRGN region = CreateRectRgn(c[0], c[1], c[2], c[3]);
  model = PixelSet();
  // Joining the rectangle to an empty model sets exactly its pixels.
  model.Apply(RGN_OR, c[0], c[1], c[2], c[3]);
  const int steps = 1 + static_cast<int>(rng() % 6);
  for (int s = 0; s < steps; ++s) {
    RandomCorners(rng, c);
    const int mode = kModes[rng() % 4];
    Rgn piece(c[0], c[1], c[2], c[3]);
    // The region is destination and first source at once, so building the inputs already relies on
    // combining in place.
    CombineRgn(region, region, piece, mode);
    model.Apply(mode, c[0], c[1], c[2], c[3]);
  }
  return region;
}

}  // namespace

TEST(Region, EveryModeMatchesThePixelModel) {
  // The fixed seed makes a failing trial come back on the next run.
  std::mt19937 rng(20240611);
  for (int mode : kModes) {
    for (int trial = 0; trial < 150; ++trial) {
      PixelSet a, b;
      Rgn ra(RandomRegion(rng, a)), rb(RandomRegion(rng, b));
      // The destination starts with pixels of its own, so leftovers from before the call would
      // show up.
      Rgn dst(0, 0, 5, 5);
      PixelSet expected = a;
      expected.Apply(mode, b);
      const int kind = CombineRgn(dst, ra, rb, mode);
      EXPECT_EQ(kind, expected.Kind());
      ExpectSame(dst, expected, "mode " + std::to_string(mode) + " trial " + std::to_string(trial));
      // The sources stay as they were.
      ExpectSame(ra, a, "first source");
      ExpectSame(rb, b, "second source");
      // The general sweep gives the very same rectangles as the shortcut.
      Rgn swept(0, 0, 0, 0);
      EXPECT_EQ(CombineRgnBySweep(swept, ra, rb, mode), kind);
      EXPECT_EQ(RegionRectangles(swept), RegionRectangles(dst));
      // Stops at the first broken trial instead of repeating the failure for the remaining ones.
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Region, LongRunsOfSmallExclusiveOrsStayExact) {
  // The launcher's own pattern: a window's region, then one pixel (or a short run) at a time.
  std::mt19937 rng(7);
  for (int run = 0; run < 20; ++run) {
    PixelSet model;
    Rgn region(RandomRegion(rng, model));
    Rgn swept(0, 0, 0, 0);
    // Both handles start from the same region; from here on one is changed by CombineRgn and the
    // other by the sweep.
    CombineRgn(swept, region, region, RGN_COPY);
    // The range reaches one pixel beyond the area on each side, so some pieces are cut by its edge
    // or vanish.
    std::uniform_int_distribution<int> coord(-1, kSide);
    for (int step = 0; step < 300; ++step) {
      const int x = coord(rng), y = coord(rng);
      // Mostly single pixels, sometimes a taller or wider strip crossing several bands.
      const int w = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 9) : 1;
      const int h = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 9) : 1;
      // Pieces are clipped because the model has no room outside the area. With x -1 and w 4 the
      // piece spans columns 0 to 2; with w 1 it is empty.
      const int x2 = std::min(x + w, kSide), y2 = std::min(y + h, kSide);
      const int l = std::max(x, 0), t = std::max(y, 0);
      Rgn piece(l, t, x2, y2);
      CombineRgn(region, region, piece, RGN_XOR);
      CombineRgnBySweep(swept, swept, piece, RGN_XOR);
      // An empty piece changes nothing under exclusive or, so the model can skip it, while both
      // region calls still receive it.
      if (l < x2 && t < y2) model.Apply(RGN_XOR, l, t, x2, y2);
      // Comparing after each step names the very step where the two ways part. The slower check
      // against the pixels follows once per run.
      ASSERT_EQ(RegionRectangles(region), RegionRectangles(swept)) << "run " << run << " step " << step;
    }
    ExpectSame(region, model, "after the run " + std::to_string(run));
    if (HasFatalFailure()) return;
  }
}

TEST(Region, ExclusiveOrOfAPixelTwiceRestoresTheRegion) {
  // Two bands with a gap between them, the lower with two spans.
  Rgn region(0, 0, 10, 4);
  Rgn lower(2, 8, 5, 12), right(7, 8, 9, 12);
  CombineRgn(region, region, lower, RGN_OR);
  CombineRgn(region, region, right, RGN_OR);
  const std::vector<TRect> before = RegionRectangles(region);
  // One upper rectangle and two lower spans, none of them touching.
  ASSERT_EQ(before.size(), 3u);
  struct Case {
    int x, y;
    const char* where;
  };
  // The places cover each way a pixel can meet a band. At 5, 10 it touches the left span, whose
  // exclusive right edge is 5, and has to be joined to it.
  const Case cases[] = {{0, 0, "top left corner"},       {9, 3, "bottom right of a band"},
                        {5, 2, "inside a band"},          {10, 0, "just right of a band"},
                        {5, 6, "in the gap between bands"}, {5, 10, "between two spans"},
                        {3, 8, "top row of a lower span"}, {0, -1, "above everything"},
                        {4, 12, "below everything"},       {-1, 2, "left of everything"},
                        {5, 4, "row just under a band"},   {5, 7, "row just above a band"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Rgn pixel(c.x, c.y, c.x + 1, c.y + 1);
    const bool was = PtInRegion(region, c.x, c.y);
    CombineRgn(region, region, pixel, RGN_XOR);
    EXPECT_NE(PtInRegion(region, c.x, c.y), was);
    CombineRgn(region, region, pixel, RGN_XOR);
    // Equal lists mean the second flip also rejoins what the first one split. Flipping 5, 2 cuts
    // the upper rectangle into four, and they must become one again.
    EXPECT_EQ(RegionRectangles(region), before);
  }
}

TEST(Region, DestinationMayBeEitherSource) {
  std::mt19937 rng(99);
  for (int mode : kModes) {
    for (int trial = 0; trial < 40; ++trial) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " trial " + std::to_string(trial));
      PixelSet a, b;
      Rgn ra(RandomRegion(rng, a)), rb(RandomRegion(rng, b));
      // A separate destination supplies the reference result for the blocks below.
      Rgn apart(0, 0, 0, 0);
      const int kind = CombineRgn(apart, ra, rb, mode);
      const std::vector<TRect> expected = RegionRectangles(apart);
      {
        // Each block works on fresh copies, because writing in place alters a source and ra and rb
        // are needed again.
        Rgn first(0, 0, 0, 0), second(0, 0, 0, 0);
        CombineRgn(first, ra, ra, RGN_COPY);
        CombineRgn(second, rb, rb, RGN_COPY);
        EXPECT_EQ(CombineRgn(first, first, second, mode), kind);
        EXPECT_EQ(RegionRectangles(first), expected) << "dst is the first source";
      }
      {
        Rgn first(0, 0, 0, 0), second(0, 0, 0, 0);
        CombineRgn(first, ra, ra, RGN_COPY);
        CombineRgn(second, rb, rb, RGN_COPY);
        // Here the order of the sources matters for RGN_DIFF: the destination is what gets
        // subtracted, and it must be read before it is overwritten.
        EXPECT_EQ(CombineRgn(second, first, second, mode), kind);
        EXPECT_EQ(RegionRectangles(second), expected) << "dst is the second source";
      }
      {
        // A region with itself: and/or/copy keep it, xor/diff empty it.
        Rgn self(0, 0, 0, 0);
        CombineRgn(self, ra, ra, RGN_COPY);
        const int selfKind = CombineRgn(self, self, self, mode);
        const bool keeps = mode == RGN_AND || mode == RGN_OR || mode == RGN_COPY;
        EXPECT_EQ(selfKind, keeps ? a.Kind() : NULLREGION);
        EXPECT_EQ(RegionRectangles(self), keeps ? RegionRectangles(ra) : std::vector<TRect>{});
      }
    }
  }
}

TEST(Region, BadHandlesAreRefusedNotFollowed) {
  Rgn good(0, 0, 4, 4);
  HRGN deleted = CreateRectRgn(1, 1, 2, 2);
  // The variable keeps its old value after this, which gives the loop a handle that was valid
  // once.
  ASSERT_TRUE(DeleteObject(deleted));
  // Something that never was a region.
  alignas(16) static unsigned char foreignBytes[64] = {};
  HRGN foreign = reinterpret_cast<HRGN>(foreignBytes);
  const std::vector<TRect> before = RegionRectangles(good);
  for (HRGN bad : {static_cast<HRGN>(nullptr), deleted, foreign}) {
    for (int mode : kModes) {
      // The bad handle takes each place in turn: destination, first source, second source.
      EXPECT_EQ(CombineRgn(bad, good, good, mode), RGN_ERROR);
      EXPECT_EQ(CombineRgn(good, bad, good, mode), RGN_ERROR);
      EXPECT_EQ(CombineRgnBySweep(good, bad, good, mode), RGN_ERROR);
      // For a copy the second source is not read.
      EXPECT_EQ(CombineRgn(good, good, bad, mode), mode == RGN_COPY ? SIMPLEREGION : RGN_ERROR);
    }
    EXPECT_FALSE(DeleteObject(bad));
    // The odd box is a marker: on RGN_ERROR the caller's rectangle must be left alone.
    TRect box = Rect(7, 7, 7, 7);
    EXPECT_EQ(GetRgnBox(bad, &box), RGN_ERROR);
    EXPECT_EQ(box, Rect(7, 7, 7, 7));
    EXPECT_FALSE(PtInRegion(bad, 0, 0));
    EXPECT_TRUE(RegionRectangles(bad).empty());
  }
  // good was the destination of many refused calls, and none of them may have altered it.
  EXPECT_EQ(RegionRectangles(good), before);
  // Unknown modes leave the destination as it was.
  Rgn other(10, 10, 20, 20);
  for (int mode : {0, 6, -1, INT_MAX}) {
    EXPECT_EQ(CombineRgn(good, other, other, mode), RGN_ERROR) << mode;
    EXPECT_EQ(RegionRectangles(good), before) << mode;
  }
  // The box may be null when only the kind is wanted.
  EXPECT_EQ(GetRgnBox(good, nullptr), SIMPLEREGION);
}

TEST(Region, CoordinatesBeyondTheLimitAreRefused) {
  const int limit = REGION_COORD_LIMIT;
  struct Case {
    int x1, y1, x2, y2;
    bool made;
  };
  // Both -limit and limit are accepted and one step further is refused, whichever corner it is in.
  // The last case shows that reversed corners at the limit are fine too.
  const Case cases[] = {{-limit, -limit, limit, limit, true},   {0, 0, limit + 1, 1, false},
                        {-limit - 1, 0, 1, 1, false},           {0, INT_MIN, 1, 1, false},
                        {0, 0, 1, INT_MAX, false},              {INT_MAX, INT_MAX, INT_MIN, INT_MIN, false},
                        {limit, limit, limit - 1, limit - 1, true}};
  for (const Case& c : cases) {
    HRGN region = CreateRectRgn(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(region != nullptr, c.made) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    // Refused rectangles give a null handle, so there is nothing to free for them.
    if (region) DeleteObject(region);
  }
  // Regions as large as allowed combine without overflow, at both ends of the range.
  Rgn whole(-limit, -limit, limit, limit);
  // Single pixels at opposite ends of the range. Because edges are exclusive, the last pixel is at
  // limit - 1.
  Rgn corner(limit - 1, limit - 1, limit, limit), far(-limit, -limit, -limit + 1, -limit + 1);
  EXPECT_EQ(CombineRgn(whole, whole, corner, RGN_XOR), COMPLEXREGION);
  EXPECT_EQ(CombineRgn(whole, whole, far, RGN_DIFF), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(whole, limit - 1, limit - 1));
  EXPECT_FALSE(PtInRegion(whole, -limit, -limit));
  EXPECT_TRUE(PtInRegion(whole, -limit + 1, -limit));
  EXPECT_TRUE(PtInRegion(whole, limit - 2, limit - 1));
  EXPECT_FALSE(PtInRegion(whole, limit, 0));
  TRect box;
  EXPECT_EQ(GetRgnBox(whole, &box), COMPLEXREGION);
  // The box keeps its full size with two corner pixels missing, since the rest of the outer rows
  // and columns still reach the edges.
  EXPECT_EQ(box, Rect(-limit, -limit, limit, limit));
  // One corner is filled again but the other is still missing, so the region stays complex until
  // the next call.
  EXPECT_EQ(CombineRgn(whole, whole, corner, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(CombineRgn(whole, whole, far, RGN_XOR), SIMPLEREGION);
  // Once both corners are back, the pieces must have merged into one rectangle again.
  EXPECT_EQ(RegionRectangles(whole), std::vector<TRect>{Rect(-limit, -limit, limit, limit)});
}

TEST(Region, CornersInEitherOrderAndEmptyRectangles) {
  struct Case {
    int x1, y1, x2, y2;
    int kind;
    TRect box;
  };
  // Reversed corners are put in order: -3, 7, 2, -1 becomes the box -3, -1, 2, 7. Zero width or
  // height gives a valid handle to an empty region, not a failure.
  const Case cases[] = {{0, 0, 10, 5, SIMPLEREGION, Rect(0, 0, 10, 5)},
                        {10, 5, 0, 0, SIMPLEREGION, Rect(0, 0, 10, 5)},
                        {10, 0, 0, 5, SIMPLEREGION, Rect(0, 0, 10, 5)},
                        {-3, 7, 2, -1, SIMPLEREGION, Rect(-3, -1, 2, 7)},
                        {4, 0, 4, 9, NULLREGION, TRect{}},
                        {0, 4, 9, 4, NULLREGION, TRect{}},
                        {0, 0, 0, 0, NULLREGION, TRect{}}};
  for (const Case& c : cases) {
    Rgn region(c.x1, c.y1, c.x2, c.y2);
    ASSERT_NE(region.h, nullptr);
    // Filled with other values beforehand, so an empty region has to reset the box actively. This
    // differs from a bad handle, which leaves it as it was.
    TRect box = Rect(1, 2, 3, 4);
    EXPECT_EQ(GetRgnBox(region, &box), c.kind);
    EXPECT_EQ(box, c.box);
    EXPECT_EQ(RegionRectangles(region), c.kind == NULLREGION ? std::vector<TRect>{} : std::vector<TRect>{c.box});
  }
  // Right and bottom edges are outside.
  Rgn r(0, 0, 2, 2);
  EXPECT_TRUE(PtInRegion(r, 1, 1));
  EXPECT_FALSE(PtInRegion(r, 2, 1));
  EXPECT_FALSE(PtInRegion(r, 1, 2));
  EXPECT_FALSE(PtInRegion(r, -1, 0));
}

TEST(Region, ResultKindsFollowTheShapeNotTheSteps) {
  struct Case {
    const char* name;
    TRect a, b;
    int mode;
    int kind;
    std::vector<TRect> rects;
  };
  // The expected rectangles are listed top to bottom, then left to right. In the hole case, rows 3
  // to 5 have two spans, which gives three bands and four rectangles.
  const Case cases[] = {
      {"side by side join into one", Rect(0, 0, 5, 5), Rect(5, 0, 9, 5), RGN_OR, SIMPLEREGION, {Rect(0, 0, 9, 5)}},
      {"stacked bands join into one", Rect(0, 0, 5, 5), Rect(0, 5, 5, 9), RGN_OR, SIMPLEREGION, {Rect(0, 0, 5, 9)}},
      {"an L", Rect(0, 0, 5, 5), Rect(0, 5, 2, 9), RGN_OR, COMPLEXREGION, {Rect(0, 0, 5, 5), Rect(0, 5, 2, 9)}},
      {"apart", Rect(0, 0, 2, 2), Rect(5, 5, 7, 7), RGN_AND, NULLREGION, {}},
      {"overlap", Rect(0, 0, 6, 6), Rect(3, 3, 9, 9), RGN_AND, SIMPLEREGION, {Rect(3, 3, 6, 6)}},
      {"a hole",
       Rect(0, 0, 9, 9),
       Rect(3, 3, 6, 6),
       RGN_DIFF,
       COMPLEXREGION,
       {Rect(0, 0, 9, 3), Rect(0, 3, 3, 6), Rect(6, 3, 9, 6), Rect(0, 6, 9, 9)}},
      {"everything taken", Rect(2, 2, 4, 4), Rect(0, 0, 9, 9), RGN_DIFF, NULLREGION, {}},
      {"xor leaving a strip", Rect(0, 0, 9, 4), Rect(0, 0, 9, 3), RGN_XOR, SIMPLEREGION, {Rect(0, 3, 9, 4)}},
      {"xor of equals", Rect(1, 1, 4, 4), Rect(1, 1, 4, 4), RGN_XOR, NULLREGION, {}},
      {"xor filling a notch", Rect(0, 0, 3, 6), Rect(3, 0, 6, 6), RGN_XOR, SIMPLEREGION, {Rect(0, 0, 6, 6)}},
      {"xor with an empty one", Rect(0, 0, 3, 3), Rect(5, 5, 5, 9), RGN_XOR, SIMPLEREGION, {Rect(0, 0, 3, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rgn a(c.a.Left, c.a.Top, c.a.Right, c.a.Bottom), b(c.b.Left, c.b.Top, c.b.Right, c.b.Bottom);
    // The result goes back into the first source, so the table exercises combining in place as
    // well.
    EXPECT_EQ(CombineRgn(a, a, b, c.mode), c.kind);
    EXPECT_EQ(RegionRectangles(a), c.rects);
  }
}

TEST(Region, ManyLiveHandlesStayKnownThroughDeletions) {
  // Enough regions to grow the handle table several times, freed in a random order.
  std::mt19937 rng(5);
  std::vector<HRGN> live;
  // Region i is the single pixel at x = i, so its box tells which region a handle stands for.
  for (int i = 0; i < 5000; ++i) live.push_back(CreateRectRgn(i, 0, i + 1, 1));
  std::vector<size_t> order(live.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<bool> gone(live.size(), false);
  for (size_t n = 0; n < order.size(); ++n) {
    const size_t victim = order[n];
    ASSERT_TRUE(DeleteObject(live[victim])) << victim;
    gone[victim] = true;
    // Now and then every handle is checked: the deleted refused, the others still themselves.
    if (n % 997 != 0) continue;
    // With 5000 deletions this full pass runs six times, at n = 0, 997, 1994, 2991, 3988 and 4985.
    for (size_t i = 0; i < live.size(); ++i) {
      // Deleted handles are passed over here; their refusal is checked in the last loop.
      if (gone[i]) continue;
      TRect box;
      ASSERT_EQ(GetRgnBox(live[i], &box), SIMPLEREGION) << i;
      ASSERT_EQ(box, Rect(static_cast<int>(i), 0, static_cast<int>(i) + 1, 1));
    }
  }
  // By now each handle has been freed once, so a second deletion must report failure.
  for (HRGN h : live) EXPECT_FALSE(DeleteObject(h));
}

TEST(Region, ThreadsMakeAndFreeRegionsAtOnce) {
  std::vector<std::thread> threads;
  // Problems are counted in an atomic that all threads share, and judged once they have finished.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &failures] {
      // Each thread combines only regions it made itself; what runs at the same time is the
      // making, combining and freeing.
      HRGN region = CreateRectRgn(0, 0, 0, 0);
      for (int i = 0; i < 3000; ++i) {
        // Thread t stays in row t and steps through columns 0 to 49 again and again.
        HRGN pixel = CreateRectRgn(i % 50, t, i % 50 + 1, t + 1);
        if (CombineRgn(region, region, pixel, RGN_XOR) == RGN_ERROR) ++failures;
        if (!DeleteObject(pixel)) ++failures;
      }
      // 3000 flips of 50 pixels: each flipped 60 times, so none is left.
      if (GetRgnBox(region, nullptr) != NULLREGION) ++failures;
      if (!DeleteObject(region)) ++failures;
    });
  // The threads hold a reference to failures, so they must be joined before it is read and before
  // it goes out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}
