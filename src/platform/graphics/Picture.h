#pragma once
// Holds one graphic (owned) and tells its owner of every change, so an image control can repaint
// and a button can rebuild what it derives from its pictures.

#include <cstddef>
#include <memory>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Object.h"

class TPicture : public TObject {
public:
  TPicture();
  ~TPicture() override;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // The held graphic, or null.
  TGraphic* Graphic() const { return graphic_.get(); }
  // Takes a copy of g (null empties the picture).
  void SetGraphic(const TGraphic* g);
  // Copies the other picture's graphic; a null or empty source leaves this picture empty.
  void Assign(const TPicture* Source);
  void Assign(const TGraphic* Source);
  void Assign(std::nullptr_t) { SetGraphic(nullptr); }
  // Reads a PNG from the stream into a new graphic.
  void LoadFromStream(TStream& Stream);

  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }

  // Raised with the picture as Sender after every change.
  TNotifyEvent OnChange;

private:
  void changed();

  std::unique_ptr<TGraphic> graphic_;
};
