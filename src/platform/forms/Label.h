#pragma once
// A line of text: the Caption in the label's Font, on its Color unless Transparent. The text cell
// starts at the label's top; Alignment places it across. Captions are drawn on one line (no
// breaking, whatever WordWrap says) and cut at the label's edges; AutoSize is kept, not acted on.

#include "platform/forms/GraphicControl.h"
#include "platform/graphics/Font.h"
#include "platform/rtl/String.h"

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TGraphicControl {
public:
  explicit TLabel(TComponent* AOwner);

  const String& Caption() const { return caption_; }
  void SetCaption(const String& c);
  TFont* Font() { return &font_; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v) { autoSize_ = v; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);

  void Paint() override;

private:
  String caption_;
  TFont font_;
  TAlignment alignment_ = taLeftJustify;
  bool transparent_ = false;
  bool autoSize_ = true;
  bool wordWrap_ = false;
};
