#include "platform/graphics/Region.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

// One horizontal strip of a region: rows top .. bottom-1, and in each of them the same pixels. The
// pixels are kept as their boundaries, x[0] <= x < x[1], x[2] <= x < x[3], ...: strictly rising,
// never empty, so touching spans are always one span. Held this way, the exclusive or with a span
// is flipping its two ends in the list.
struct Band {
  int top = 0;
  int bottom = 0;
  std::vector<int> x;
};

// Bands sorted top to bottom, not overlapping, none empty; two bands that touch never have the
// same spans (they are one band then). So every set of pixels has exactly one form, and a single
// rectangle is exactly one band of one span.
struct RegionObject {
  std::vector<Band> bands;
};

namespace {

// The live handles, so that a deleted or made-up handle is refused instead of followed. An open
// addressing table of the addresses (never read through): the launcher makes, uses and frees one
// region per transparent pixel, tens of thousands in a row, and a node-based set's allocation per
// handle was a third of that work.
class HandleTable {
public:
  bool Contains(const RegionObject* p) const {
    if (!p) return false;
    for (size_t i = home(p);; i = (i + 1) & mask()) {
      if (slots_[i] == p) return true;
      if (!slots_[i]) return false;
    }
  }
  void Insert(RegionObject* p) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    size_t i = home(p);
    while (slots_[i]) i = (i + 1) & mask();
    slots_[i] = p;
    ++count_;
  }
  // False when p is not in the table.
  bool Erase(const RegionObject* p) {
    if (!p) return false;
    size_t i = home(p);
    while (slots_[i] != p) {
      if (!slots_[i]) return false;
      i = (i + 1) & mask();
    }
    // Close the gap: move back every later entry of the run that may not sit behind it.
    for (size_t j = (i + 1) & mask(); slots_[j]; j = (j + 1) & mask()) {
      const size_t k = home(slots_[j]);
      const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = nullptr;
    --count_;
    return true;
  }

private:
  size_t mask() const { return slots_.size() - 1; }
  size_t home(const RegionObject* p) const {
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h >> (64 - bits_));
  }
  void grow() {
    std::vector<RegionObject*> old = std::move(slots_);
    ++bits_;
    slots_.assign(size_t{1} << bits_, nullptr);
    count_ = 0;
    for (RegionObject* p : old)
      if (p) Insert(p);
  }

  int bits_ = 6;
  std::vector<RegionObject*> slots_ = std::vector<RegionObject*>(size_t{1} << 6, nullptr);
  size_t count_ = 0;
};

std::mutex gRegistryLock;
HandleTable& Registry() {
  static HandleTable live;
  return live;
}

// Caller holds gRegistryLock.
bool IsLiveLocked(HRGN region) { return Registry().Contains(region); }

bool IsLive(HRGN region) {
  if (!region) return false;
  std::lock_guard lock(gRegistryLock);
  return IsLiveLocked(region);
}

bool InRange(int v) { return v >= -REGION_COORD_LIMIT && v <= REGION_COORD_LIMIT; }

int Kind(const RegionObject& r) {
  if (r.bands.empty()) return NULLREGION;
  return r.bands.size() == 1 && r.bands[0].x.size() == 2 ? SIMPLEREGION : COMPLEXREGION;
}

// Whether a pixel is in or out for each mode, from whether it is in the first and the second.
template <int Mode>
bool Apply(bool a, bool b) {
  if constexpr (Mode == RGN_AND) return a && b;
  if constexpr (Mode == RGN_OR) return a || b;
  if constexpr (Mode == RGN_XOR) return a != b;
  return a && !b;  // RGN_DIFF
}

// The spans of one row from the spans of both sources: walk both boundary lists together and keep
// a boundary wherever the result switches, so the result comes out in its single form.
template <int Mode>
void CombineSpans(const std::vector<int>* a, const std::vector<int>* b, std::vector<int>& out) {
  out.clear();
  static const std::vector<int> kNone;
  const std::vector<int>& xa = a ? *a : kNone;
  const std::vector<int>& xb = b ? *b : kNone;
  size_t i = 0, j = 0;
  bool inA = false, inB = false, in = false;
  while (i < xa.size() || j < xb.size()) {
    const int x = j >= xb.size() ? xa[i] : i >= xa.size() ? xb[j] : std::min(xa[i], xb[j]);
    if (i < xa.size() && xa[i] == x) {
      inA = !inA;
      ++i;
    }
    if (j < xb.size() && xb[j] == x) {
      inB = !inB;
      ++j;
    }
    const bool now = Apply<Mode>(inA, inB);
    if (now != in) {
      out.push_back(x);
      in = now;
    }
  }
}

// Adds a strip below the last band, joined to it when it goes on with the same spans.
void AppendBand(std::vector<Band>& bands, int top, int bottom, const std::vector<int>& x) {
  if (x.empty() || top >= bottom) return;
  if (!bands.empty() && bands.back().bottom == top && bands.back().x == x) {
    bands.back().bottom = bottom;
    return;
  }
  bands.push_back({top, bottom, x});
}

// The general case: one pass down both band lists, a result strip for every stretch of rows in
// which neither source changes.
template <int Mode>
std::vector<Band> Sweep(const std::vector<Band>& a, const std::vector<Band>& b) {
  std::vector<Band> out;
  std::vector<int> spans;
  size_t i = 0, j = 0;
  if (a.empty() && b.empty()) return out;
  int y = a.empty() ? b[0].top : b.empty() ? a[0].top : std::min(a[0].top, b[0].top);
  for (;;) {
    while (i < a.size() && a[i].bottom <= y) ++i;
    while (j < b.size() && b[j].bottom <= y) ++j;
    if (i >= a.size() && j >= b.size()) break;
    // For each source: its spans over the rows from y on (none in a gap), and where that changes.
    const bool activeA = i < a.size() && a[i].top <= y;
    const bool activeB = j < b.size() && b[j].top <= y;
    int end = REGION_COORD_LIMIT + 1;
    if (i < a.size()) end = std::min(end, activeA ? a[i].bottom : a[i].top);
    if (j < b.size()) end = std::min(end, activeB ? b[j].bottom : b[j].top);
    if (activeA || activeB) {
      CombineSpans<Mode>(activeA ? &a[i].x : nullptr, activeB ? &b[j].x : nullptr, spans);
      AppendBand(out, y, end, spans);
    }
    y = end;
  }
  return out;
}

std::vector<Band> SweepMode(const std::vector<Band>& a, const std::vector<Band>& b, int mode) {
  switch (mode) {
    case RGN_AND: return Sweep<RGN_AND>(a, b);
    case RGN_OR: return Sweep<RGN_OR>(a, b);
    case RGN_XOR: return Sweep<RGN_XOR>(a, b);
    default: return Sweep<RGN_DIFF>(a, b);
  }
}

// Flips one boundary in a strictly rising list: present, it goes; absent, it comes in.
void FlipBoundary(std::vector<int>& x, int v) {
  const auto at = std::lower_bound(x.begin(), x.end(), v);
  if (at != x.end() && *at == v) {
    x.erase(at);
  } else if (x.size() < x.capacity()) {
    x.insert(at, v);
  } else {
    // Room for the other end of the span and a few more flips, not one reallocation each.
    const auto offset = at - x.begin();
    x.reserve(x.size() + 4);
    x.insert(x.begin() + offset, v);
  }
}

// Makes y a band edge: a band running across it becomes two with the same spans. Returns the
// index of the first band that lies at or below y.
size_t SplitAt(std::vector<Band>& bands, int y) {
  // The first band that ends below y; any band before it lies wholly above.
  const auto it = std::upper_bound(bands.begin(), bands.end(), y, [](int v, const Band& b) { return v < b.bottom; });
  const size_t k = static_cast<size_t>(it - bands.begin());
  if (k == bands.size() || bands[k].top >= y) return k;
  Band upper{bands[k].top, y, bands[k].x};
  bands[k].top = y;
  bands.insert(bands.begin() + static_cast<std::ptrdiff_t>(k), std::move(upper));
  return k + 1;
}

// Restores the single form between bands first .. last (inclusive, clipped to the list): drops
// bands left empty and joins touching bands with the same spans.
void Normalise(std::vector<Band>& bands, size_t first, size_t last) {
  if (bands.empty()) return;
  last = std::min(last, bands.size() - 1);
  size_t write = first;
  for (size_t read = first; read <= last; ++read) {
    if (bands[read].x.empty()) continue;
    if (write > 0 && bands[write - 1].bottom == bands[read].top && bands[write - 1].x == bands[read].x) {
      bands[write - 1].bottom = bands[read].bottom;
      continue;
    }
    if (write != read) bands[write] = std::move(bands[read]);
    ++write;
  }
  bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(write), bands.begin() + static_cast<std::ptrdiff_t>(last + 1));
}

// region ^= the rectangle, changing only the bands its rows cross: split the bands at its top and
// bottom, flip its two x boundaries in each band between, give rows no band covered a band of
// their own, and join what now matches its neighbours. The launcher cuts windows out of pictures
// one transparent pixel at a time, so this runs tens of thousands of times in a row.
void XorRect(std::vector<Band>& bands, const TRect& r) {
  if (r.IsEmpty()) return;
  const size_t first = SplitAt(bands, r.Top);
  const size_t endSplit = SplitAt(bands, r.Bottom);
  if (first == endSplit) {
    // Rows without pixels yet (the usual case for a pixel in a fresh row): one new band.
    bands.insert(bands.begin() + static_cast<std::ptrdiff_t>(first), Band{r.Top, r.Bottom, {r.Left, r.Right}});
    Normalise(bands, first > 0 ? first - 1 : 0, first + 1);
    return;
  }
  // Bands first .. endSplit-1 now lie within the rectangle's rows; the gaps between them, above
  // them and below them within those rows need bands holding just the rectangle's span.
  std::vector<Band> gaps;
  int y = r.Top;
  for (size_t k = first; k < endSplit; ++k) {
    if (bands[k].top > y) gaps.push_back({y, bands[k].top, {r.Left, r.Right}});
    FlipBoundary(bands[k].x, r.Left);
    FlipBoundary(bands[k].x, r.Right);
    y = bands[k].bottom;
  }
  if (y < r.Bottom) gaps.push_back({y, r.Bottom, {r.Left, r.Right}});
  size_t last = endSplit;  // one past the touched bands, then the band below them
  if (!gaps.empty()) {
    const size_t count = gaps.size();
    std::vector<Band> merged;
    merged.reserve(endSplit - first + count);
    size_t g = 0;
    for (size_t k = first; k < endSplit; ++k) {
      while (g < count && gaps[g].top < bands[k].top) merged.push_back(std::move(gaps[g++]));
      merged.push_back(std::move(bands[k]));
    }
    while (g < count) merged.push_back(std::move(gaps[g++]));
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(first), bands.begin() + static_cast<std::ptrdiff_t>(endSplit));
    bands.insert(bands.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(merged.begin()),
                 std::make_move_iterator(merged.end()));
    last += count;
  }
  Normalise(bands, first > 0 ? first - 1 : 0, last);
}

// The one rectangle a region of a single span holds.
TRect OnlyRect(const RegionObject& r) {
  const Band& b = r.bands[0];
  return {b.x[0], b.top, b.x[1], b.bottom};
}

int Combine(HRGN dst, HRGN src1, HRGN src2, int mode, bool shortcuts) {
  if (mode < RGN_AND || mode > RGN_COPY) return RGN_ERROR;
  {
    std::lock_guard lock(gRegistryLock);
    if (!IsLiveLocked(dst) || !IsLiveLocked(src1) || (mode != RGN_COPY && !IsLiveLocked(src2))) return RGN_ERROR;
  }
  if (mode == RGN_COPY) {
    if (dst != src1) dst->bands = src1->bands;
    return Kind(*dst);
  }
  if (shortcuts && mode == RGN_XOR && Kind(*src2) == SIMPLEREGION) {
    const TRect r = OnlyRect(*src2);  // read before dst (which may be src2) changes
    if (dst != src1) dst->bands = src1->bands;
    XorRect(dst->bands, r);
    return Kind(*dst);
  }
  // Into a new list first: dst may be either source.
  std::vector<Band> result = SweepMode(src1->bands, src2->bands, mode);
  dst->bands = std::move(result);
  return Kind(*dst);
}

// The band holding row y, or null.
const Band* BandAt(const RegionObject& r, int y) {
  const auto it = std::upper_bound(r.bands.begin(), r.bands.end(), y, [](int v, const Band& b) { return v < b.bottom; });
  if (it == r.bands.end() || it->top > y) return nullptr;
  return &*it;
}

}  // namespace

HRGN CreateRectRgn(int x1, int y1, int x2, int y2) {
  if (!InRange(x1) || !InRange(y1) || !InRange(x2) || !InRange(y2)) return nullptr;
  auto region = std::make_unique<RegionObject>();
  const int left = std::min(x1, x2), right = std::max(x1, x2);
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  if (left < right && top < bottom) region->bands.push_back({top, bottom, {left, right}});
  std::lock_guard lock(gRegistryLock);
  Registry().Insert(region.get());
  return region.release();
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) { return Combine(dst, src1, src2, mode, true); }

int CombineRgnBySweep(HRGN dst, HRGN src1, HRGN src2, int mode) { return Combine(dst, src1, src2, mode, false); }

bool DeleteObject(HRGN region) {
  if (!region) return false;
  {
    std::lock_guard lock(gRegistryLock);
    if (!Registry().Erase(region)) return false;
  }
  delete region;
  return true;
}

int GetRgnBox(HRGN region, TRect* box) {
  if (!IsLive(region)) return RGN_ERROR;
  TRect result;
  if (!region->bands.empty()) {
    result = {region->bands.front().x.front(), region->bands.front().top, region->bands.front().x.back(),
              region->bands.back().bottom};
    for (const Band& b : region->bands) {
      result.Left = std::min(result.Left, b.x.front());
      result.Right = std::max(result.Right, b.x.back());
    }
  }
  if (box) *box = result;
  return Kind(*region);
}

bool PtInRegion(HRGN region, int x, int y) {
  if (!IsLive(region)) return false;
  const Band* b = BandAt(*region, y);
  if (!b) return false;
  // Inside when an odd number of boundaries lie at or left of x.
  const auto after = std::upper_bound(b->x.begin(), b->x.end(), x);
  return (after - b->x.begin()) % 2 == 1;
}

std::vector<TRect> RegionRectangles(HRGN region) {
  std::vector<TRect> out;
  if (!IsLive(region)) return out;
  for (const Band& b : region->bands)
    for (size_t k = 0; k + 1 < b.x.size(); k += 2) out.push_back({b.x[k], b.top, b.x[k + 1], b.bottom});
  return out;
}
