#pragma once
// A button on a window with one solid colour per look, a pointer and a fake clock for its timer.

#include <gtest/gtest.h>

#include <chrono>

#include "forms/FormsTestSupport.h"
#include "controls/ImgBtn.h"
#include "platform/headless/HeadlessMouse.h"
#include "support/TestMain.h"

// Opens the button's own state to the tests.
struct ProbeBtn : TImgBtn {
  using TImgBtn::TImgBtn;
  using TImgBtn::FBtnEnabled;
  using TImgBtn::FDisFrames;
  using TImgBtn::FDownFrames;
  using TImgBtn::FFrame;
  using TImgBtn::FOverFrames;
  using TImgBtn::FPrepared;
  using TImgBtn::FPressed;
  using TImgBtn::FState;
  using TImgBtn::FTimer;
  using TImgBtn::FUpFrames;
};

constexpr TColor kUp = clRed;
constexpr TColor kOver = clLime;
constexpr TColor kDown = clBlue;
constexpr TColor kDis = clGray;
constexpr TColor kNothing = clBlack;  // the window where the button shows no picture

// The colour of the top-left pixel of a picture's PNG, clNone when it holds none.
inline TColor FirstPixel(const TPicture* p) {
  auto* png = p ? dynamic_cast<const TPngImage*>(p->Graphic()) : nullptr;
  if (!png || png->Empty()) return clNone;
  const uint8_t* px = png->Scanline(0);
  return RGB(px[2], px[1], px[0]);
}

class ImgBtnTest : public ::testing::Test {
protected:
  static constexpr int kW = 212, kH = 52;

  ImgBtnTest() : window(Window(300, 100, kNothing)), btn(nullptr), mouse(window.get()) {
    gBoxes->Clear();
    btn.SetName(u"start");
    btn.SetBounds(10, 10, kW, kH);
    btn.SetParent(window.get());
    clock = Timers::Now();
  }

  // Gives each look a plain picture of the button's size.
  void GiveLooks(bool withDisabled = true) {
    TPicture p;
    p.Assign(SolidPng(kW, kH, kUp).get());
    btn.SetUpPict(&p);
    p.Assign(SolidPng(kW, kH, kOver).get());
    btn.SetOverPict(&p);
    p.Assign(SolidPng(kW, kH, kDown).get());
    btn.SetDownPict(&p);
    if (withDisabled) {
      p.Assign(SolidPng(kW, kH, kDis).get());
      btn.SetDisPict(&p);
    }
  }

  // One timer period later on the fake clock.
  int Tick() {
    clock += std::chrono::nanoseconds(std::chrono::milliseconds(btn.Interval)).count();
    return Timers::FireDue(clock);
  }

  // What is on screen at the button's centre, and the picture it holds must agree with it.
  TColor Shown() {
    const TColor onScreen = At(*window, 10 + kW / 2, 10 + kH / 2);
    const TColor held = FirstPixel(btn.Picture());
    EXPECT_EQ(held == clNone ? kNothing : held, onScreen) << "Picture and screen disagree";
    return onScreen;
  }

  void PointerOutside() { mouse.MoveTo(290, 90); }

  std::unique_ptr<TPanel> window;
  ProbeBtn btn;
  HeadlessMouse mouse;
  int64_t clock = 0;
};
