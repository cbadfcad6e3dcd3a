#pragma once
// The window system without a display: every peer only records what the form asked of it, so the
// forms and the launcher's window code run in tests without an X server. The loop serves the
// main-thread queue and the timers.

#include <vector>

#include "platform/forms/WindowPeer.h"

class THeadlessPeer : public TWindowPeer {
public:
  explicit THeadlessPeer(TForm* form) : form_(form) {}

  void SetDecorated(bool decorated) override { Decorated = decorated; }
  void SetCaption(const String& caption) override { Caption = caption; }
  void SetBounds(const TRect& screenRect) override { Bounds = screenRect; }
  bool ScreenRect(TRect& out) const override {
    out = Bounds;
    return true;
  }
  TRect WorkArea(const TRect&) const override;
  void Show() override { Shown = true; MinimizedState = false; }
  void Hide() override { Shown = false; }
  void Minimize() override { MinimizedState = true; }
  bool Minimized() const override { return MinimizedState; }
  void RaiseAndActivate() override { ++Raises; }
  void SetOwner(TWindowPeer* owner) override { Owner = owner; }
  void SetShape(bool set, const std::vector<TRect>& rects) override {
    ShapeSet = set;
    Shape = rects;
  }
  void SetColorKey(bool enabled, TColor key) override {
    ColorKeyed = enabled;
    Key = key;
  }
  void SetLayer(const TPixelBuffer& premultiplied) override {
    Layered = true;
    Layer = premultiplied;
  }
  void BeginMove(int screenX, int screenY, int) override {
    ++MovesBegun;
    MoveStart = {screenX, screenY};
  }
  uint64_t NativeHandle() const override { return 0; }

  TForm* Form() const { return form_; }

  bool Decorated = true;
  String Caption;
  TRect Bounds;
  bool Shown = false;
  bool MinimizedState = false;
  int Raises = 0;
  TWindowPeer* Owner = nullptr;
  bool ShapeSet = false;
  std::vector<TRect> Shape;
  bool ColorKeyed = false;
  TColor Key = 0;
  bool Layered = false;
  TPixelBuffer Layer;
  int MovesBegun = 0;
  TPoint MoveStart;

private:
  TForm* form_;
};

class THeadlessWindowSystem : public TWindowSystem {
public:
  bool Open(std::string&) override { return true; }
  std::unique_ptr<TWindowPeer> CreatePeer(TForm* form) override;
  void Run(bool (*keepRunning)()) override;
  void ProcessPending() override;
  void Wake() override;

  // The screen's work area that every peer reports.
  static TRect ScreenWorkArea;
};
