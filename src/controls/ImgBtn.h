#pragma once
// A push button drawn from four pictures, one per look (up, over, down, disabled), shown by copying
// the current one into the image it is. A timer re-shows the current look at a fixed interval; when
// a look's picture is a frame strip (frames stacked vertically, each later one stored as the XOR
// difference to the one before), that plays its animation. Clicks reach the window through OnClick.

#include <memory>
#include <vector>

#include "controls/PublishedProperty.h"
#include "platform/classes/Timer.h"
#include "platform/forms/Image.h"
#include "platform/graphics/Picture.h"

class TImgBtn : public TImage {
public:
  explicit TImgBtn(TComponent* AOwner);
  ~TImgBtn() override;

  // The properties this class declares, in stream order, with the values the layout writer leaves
  // out; the image's own (Picture, OnClick, Visible...) come from the base.
  static constexpr TPublishedProperty PublishedProperties[] = {
      {u"AutoSize", u"false"},
      {u"Enabled", u"true"},
      {u"FramesCount", u"1"},
      {u"Interval", u"1000"},
      {u"OverPict", nullptr},
      {u"DownPict", nullptr},
      {u"UpPict", nullptr},
      {u"DisPict", nullptr},
  };

  // The four looks. Any change of one, also through its own Assign, rebuilds that look's frames.
  TPicture* const OverPict;
  TPicture* const DownPict;
  TPicture* const UpPict;
  TPicture* const DisPict;
  // Frames per picture strip, at least 1; write through SetFramesCount.
  unsigned FramesCount = 1;
  // Milliseconds between re-showings; write through SetInterval.
  unsigned Interval = 1000;

  // The button's own enabled state; it agrees with the base's as long as it is set through
  // SetEnabled (TControl::Enabled() reads the base's).
  bool Enabled() const { return FBtnEnabled; }
  // Shows the plain up or disabled picture, then updates both enabled states.
  void SetEnabled(bool v) override;

  // The look copies p and rebuilds its frames, then rebuilds them once more from p itself.
  void SetOverPict(TPicture* p);
  void SetDownPict(TPicture* p);
  void SetUpPict(TPicture* p);
  void SetDisPict(TPicture* p);
  // 0 counts as 1 and keeps the frames as they are; any other count makes the next tick rebuild
  // every look's frames. The animation restarts at frame 0 either way.
  void SetFramesCount(unsigned n);
  void SetInterval(unsigned n);

  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

  // Handlers the constructor binds. The two hover handlers sit on the control's own OnMouseEnter and
  // OnMouseLeave events (reached as TControl::OnMouseEnter here, since these methods hide them):
  // whoever assigns those events replaces the hover looks.
  void OnMouseEnter(TObject* Sender);
  void OnMouseLeave(TObject* Sender);
  // The change notification of the four looks; any other sender is a wiring fault and raises.
  void OnChange(TObject* Sender);
  // Builds all frames once after a change of FramesCount, shows the current frame of the current
  // look and moves to the next frame.
  void OnTimer(TObject* Sender);

protected:
  using TFrames = std::vector<std::unique_ptr<TPicture>>;

  // Rebuilds frames from pic (may be null): empty unless pic is a PNG strip of FramesCount frames of
  // the button's size; a PNG of neither that size nor the button's own reports the mismatch.
  void preprocess(TPicture* pic, TFrames& frames);

  // The look's current frame, or its plain picture when it has no frames.
  TPicture* current(TPicture* plain, const TFrames& frames) const;
  // Puts a picture on screen (an empty one leaves the button without picture).
  void show(TPicture* p);

  bool FPressed = false;
  bool FBtnEnabled = true;
  bool FPrepared = false;
  TTimer* FTimer;  // owned as a component
  unsigned FFrame = 0;
  TFrames FOverFrames;
  TFrames FDownFrames;
  TFrames FUpFrames;
  TFrames FDisFrames;
  // The current look: 0 disabled, 1 down, 2 over, 3 up.
  int FState = 3;
};
