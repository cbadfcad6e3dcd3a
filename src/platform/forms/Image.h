#pragma once
// Shows a picture. Any change of the picture repaints the control and, with AutoSize, sizes it to
// the picture. The graphic is drawn at (0, 0) in its own size, or fitted to the control with
// Stretch, blending by its alpha; an empty picture paints nothing.

#include <memory>

#include "platform/forms/GraphicControl.h"
#include "platform/graphics/Picture.h"

class TImage : public TGraphicControl {
public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;

  TPicture* Picture() const { return picture_.get(); }
  // Copies p into the image's own picture.
  void SetPicture(const TPicture* p) { picture_->Assign(p); }

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  // Centres the picture in the control (when it is not stretched).
  bool Center() const { return center_; }
  void SetCenter(bool v);
  // Keeps the picture's aspect when stretched.
  bool Proportional() const { return proportional_; }
  void SetProportional(bool v);
  // Kept for the layouts; pictures always draw by their own transparency.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v) { transparent_ = v; }

  void Paint() override;

private:
  void pictureChanged();
  void adjustSize();
  TRect destRect() const;

  std::unique_ptr<TPicture> picture_;
  bool autoSize_ = false;
  bool stretch_ = false;
  bool center_ = false;
  bool proportional_ = false;
  bool transparent_ = false;
};
