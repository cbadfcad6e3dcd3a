#pragma once
// A picture that can draw itself onto a canvas: the common face of PNG images and bitmaps.

#include <memory>

#include "platform/graphics/Rect.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"

class TCanvas;
class TStream;

// Data that is not a picture of the class asked to read it.
class EInvalidGraphic : public Exception { using Exception::Exception; };

class TGraphic : public TObject {
public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() == 0 || Height() == 0; }

  // Becomes a deep copy of source (null makes it empty). A source of another class raises
  // EConvertError.
  virtual void Assign(const TGraphic* Source) = 0;
  // A new deep copy of the same class.
  virtual std::unique_ptr<TGraphic> Clone() const = 0;

  // Reads the picture from the stream's current position; raises EInvalidGraphic for bad data.
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) const = 0;

  // Draws the picture fitted into rect; the canvas's StretchDraw and Draw call this.
  virtual void Draw(TCanvas& Canvas, const TRect& Rect) const = 0;
};
