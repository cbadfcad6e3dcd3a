/*
 * Draws a caption on one line and asks for a repaint when what it shows changes. The setters with
 * a body here return early on an equal value, so assigning the same value again causes no repaint.
 */
#include "platform/forms/Label.h"

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 65, 17); }

void TLabel::SetCaption(const String& c) {
  if (c == caption_) return;
  caption_ = c;
  Invalidate();
}

void TLabel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TLabel::SetTransparent(bool v) {
  if (v == transparent_) return;
  transparent_ = v;
  Invalidate();
}

void TLabel::SetWordWrap(bool v) {
  if (v == wordWrap_) return;
  wordWrap_ = v;
  Invalidate();
}

void TLabel::Paint() {
  TCanvas* canvas = Canvas();
  if (!transparent_) {
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(ClientRect());
  }
  if (caption_.empty() || !canvas->Target()) return;
  canvas->Font()->Assign(font_);
  int x = 0;
  if (alignment_ != taLeftJustify) {
    const int spare = Width() - canvas->TextWidth(caption_);
    // Text wider than the label makes spare negative, so its start falls left of the edge. Width
    // 65 and text 45 give x = 20 right-aligned, 10 centred.
    x = alignment_ == taRightJustify ? spare : spare / 2;
  }
  canvas->TextOut(x, 0, caption_);
}
