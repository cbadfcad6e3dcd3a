#pragma once
// A progress bar drawn entirely from PNG pictures: a background, a bar picture the filled part is
// copied from, a peak centred on the moving edge of the fill and a decoration over everything. Its
// range and value are signed 64-bit, so the engine can feed it byte counts directly, and every
// setter repaints at once so each change is on screen before the setter returns.

#include <cstdint>
#include <memory>

#include "controls/PublishedProperty.h"
#include "platform/forms/GraphicControl.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/PngImage.h"

// The side the bar grows from.
enum TProgressDirection : int32_t {
  pdLeftToRight = 0,
  pdRightToLeft = 1,
  pdBottomToTop = 2,
  pdTopToBottom = 3,
};

class TALProgressBar : public TGraphicControl {
public:
  explicit TALProgressBar(TComponent* AOwner);
  ~TALProgressBar() override;

  // Published properties in stream order, with the values the layout writer leaves out. Max's
  // default is 0 although a new bar has 100, so a layout that wants 100 stores it.
  static constexpr TPublishedProperty PublishedProperties[] = {
      {u"Direction", u"pdLeftToRight"},
      {u"Background", nullptr},
      {u"Bar", nullptr},
      {u"Decoration", nullptr},
      {u"DecorationOffsetX", u"0"},
      {u"DecorationOffsetY", u"0"},
      {u"Min", u"0"},
      {u"Max", u"0"},
      {u"Peak", nullptr},
      {u"PeakOffsetX", u"0"},
      {u"PeakOffsetY", u"0"},
      {u"Position", u"0"},
      {u"Visible", u"true"},
      {u"Enabled", u"true"},
  };

  // The pictures always exist (possibly empty). The layout loader reads straight into them; code
  // changes them through the setters.
  // Copied pixel for pixel into the filled part.
  TPngImage* const Bar;
  // Drawn first, in its own size, at the top-left corner.
  TPngImage* const Background;
  // Drawn centred on the moving edge of the fill.
  TPngImage* const Peak;
  // Drawn last, at the decoration offsets.
  TPngImage* const Decoration;

  // Read freely; write through the setters so the change is drawn.
  int PeakOffsetX = 0;
  int PeakOffsetY = 0;
  int DecorationOffsetX = 0;
  int DecorationOffsetY = 0;
  // Stored as given: nothing orders or clamps them, painting copes with every combination.
  int64_t Position = 0;
  int64_t Min = 0;
  int64_t Max = 100;
  TProgressDirection Direction = pdLeftToRight;

  // Copies the picture opaque and sizes the control to it.
  void SetBackground(const TPngImage* Value);
  // Copies the picture opaque; the control keeps its size.
  void SetBar(const TPngImage* Value);
  // These two keep the picture's transparency.
  void SetPeak(const TPngImage* Value);
  void SetDecoration(const TPngImage* Value);
  void SetPeakX(int Value);
  void SetPeakY(int Value);
  void SetDecorX(int Value);
  void SetDecorY(int Value);
  void SetMin(int64_t Value);
  void SetMax(int64_t Value);
  void SetPosition(int64_t Value);
  void SetProgressDirection(TProgressDirection Value);

  // Composes the bar off-screen and copies it onto the parent's surface in one block.
  void Paint() override;

protected:
  // The off-screen picture Paint composes in; kept between paints and not cleared.
  std::unique_ptr<TBitmap> FBuffer;

private:
  // Where every part of the bar goes in the current state, and the pictures' change stamps: two
  // equal compositions give the same pixels.
  struct Composition {
    int width = 0;
    int height = 0;
    uint64_t background = 0;
    uint64_t bar = 0;
    uint64_t peak = 0;
    uint64_t decoration = 0;
    TRect fill;        // empty when nothing is filled
    TRect peakRect;    // empty when no peak is drawn
    TRect decorRect;   // empty without a decoration
    bool operator==(const Composition&) const = default;
  };
  // What the parent's surface was last given: the composition, through which canvas, and when.
  struct Shown {
    bool valid = false;
    Composition what;
    const TSurface* surface = nullptr;
    TPoint origin;
    TRect clip;            // canvas coordinates
    uint64_t writes = 0;   // the surface's write count just after
  };

  // The composition of the bar's present state.
  Composition composition() const;
  // The buffer's pixels follow from the composition alone when the background is opaque and
  // covers the bar; otherwise what is left of earlier paints shows through, as it always did.
  bool composesAlone() const;
  // Brings FBuffer to c, redrawing only where it differs from what it holds; returns that area.
  TRect compose(const Composition& c);
  // The whole paint, every layer over what FBuffer holds.
  void composeWhole(const Composition& c);
  // A setter's repaint: only what changed goes to the parent's surface, and nothing when that
  // still shows the bar as it is.
  void update();
  // Copies FBuffer's area r onto the canvas and remembers what the surface now shows.
  void show(TCanvas* canvas, const TRect& r);

  // What FBuffer holds, when that follows from a composition alone.
  Composition composed_;
  bool composedValid_ = false;
  // What the last copy left on the parent's surface.
  Shown shown_;
};
