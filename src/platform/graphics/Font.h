#pragma once
// A font as the layouts describe it: face name, size (points) or height (pixels, negative for the
// character height), colour and style. Text painting reads it; nothing here renders.

#include "platform/graphics/Color.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/String.h"

enum TFontStyle : unsigned { fsBold = 1u << 0, fsItalic = 1u << 1, fsUnderline = 1u << 2, fsStrikeOut = 1u << 3 };
using TFontStyles = unsigned;
// How the layouts ask for edges to be smoothed. Text is drawn grey-scale antialiased for every value
// but fqNonAntialiased, which draws plain on/off pixels; there is no subpixel (ClearType) drawing.
enum TFontQuality {
  fqDefault,
  fqDraft,
  fqProof,
  fqNonAntialiased,
  fqAntialiased,
  fqClearType,
  fqClearTypeNatural
};

class TFont : public TObject {
public:
  const String& Name() const { return name_; }
  void SetName(const String& n) { name_ = n; }
  // Height in pixels; negative is the character height without internal leading.
  int Height() const { return height_; }
  void SetHeight(int h) { height_ = h; }
  // Size in points at 96 pixels per inch, kept in step with Height.
  int Size() const;
  void SetSize(int points);
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles s) { style_ = s; }
  TFontQuality Quality() const { return quality_; }
  void SetQuality(TFontQuality q) { quality_ = q; }
  // Takes over every property of another font, as a canvas does from its control's font.
  void Assign(const TFont& Source);

private:
  String name_ = u"Tahoma";
  int height_ = -11;
  TColor color_ = clWindowText;
  TFontStyles style_ = 0;
  TFontQuality quality_ = fqDefault;
};
