/*
 * Drives one button through a simulated pointer, direct calls to its handlers and a fake timer
 * clock, then checks the look on screen against its internal state. Looks are solid colours, so a
 * single pixel tells which one is showing, and reading it also confirms that the button's picture
 * and the window agree. Assigning looks displays none of them: a state change or a timer tick has
 * to come first. Steps within a test build on each other, so their order matters.
 */
#include <functional>
#include <string>

#include "ImgBtnTestSupport.h"

TEST_F(ImgBtnTest, ANewButtonIsUpEnabledAndShowsNothing) {
  // State numbers used throughout: 3 is up, 2 is over, 1 is down and 0 is disabled.
  EXPECT_EQ(btn.FState, 3);
  EXPECT_FALSE(btn.FPressed);
  EXPECT_FALSE(btn.FPrepared);
  EXPECT_TRUE(btn.Enabled());
  EXPECT_EQ(btn.FramesCount, 1u);
  EXPECT_EQ(btn.Interval, 1000u);
  EXPECT_EQ(btn.FTimer->Interval(), 1000u);
  EXPECT_TRUE(btn.FTimer->Enabled());
  for (const TPicture* p : {btn.OverPict, btn.DownPict, btn.UpPict, btn.DisPict}) ASSERT_NE(p, nullptr);
  GiveLooks();
  EXPECT_EQ(Shown(), kNothing);  // assigning the looks does not show one
  // Pictures of exactly the button's size stay plain and are not split into frames.
  EXPECT_TRUE(btn.FUpFrames.empty());
}

TEST_F(ImgBtnTest, StateTableUnderThePointer) {
  GiveLooks();
  struct Step {
    const char* event;
    std::function<void()> act;
    TColor shows;
    int state;
    bool pressed;
  };
  // All rows act on the same button, so inserting or moving one alters the starting point of those
  // after it. State and pressed flag vary independently: a right release during a left hold gives
  // state 1 with pressed false, and disabling then enabling during a hold gives 0 and then 3 with
  // pressed still true.
  const Step steps[] = {
      {"enter", [&] { mouse.MoveOver(&btn); }, kOver, 2, false},
      {"left press", [&] { mouse.Press(mbLeft); }, kDown, 1, true},
      {"left release over the button goes up, not over", [&] { mouse.Release(mbLeft); }, kUp, 3, false},
      {"leave", [&] { PointerOutside(); }, kUp, 3, false},
      {"enter", [&] { mouse.MoveOver(&btn); }, kOver, 2, false},
      {"right press changes nothing", [&] { mouse.Press(mbRight); }, kOver, 2, false},
      {"right release", [&] { mouse.Release(mbRight); }, kOver, 2, false},
      {"leave from over", [&] { PointerOutside(); }, kUp, 3, false},
      {"enter", [&] { mouse.MoveOver(&btn); }, kOver, 2, false},
      {"left press", [&] { mouse.Press(mbLeft); }, kDown, 1, true},
      {"dragged off while held", [&] { PointerOutside(); }, kDown, 1, true},
      {"back on while held", [&] { mouse.MoveOver(&btn); }, kDown, 1, true},
      {"off again", [&] { PointerOutside(); }, kDown, 1, true},
      {"released outside", [&] { mouse.Release(mbLeft); }, kUp, 3, false},
      {"enter", [&] { mouse.MoveOver(&btn); }, kOver, 2, false},
      {"left press", [&] { mouse.Press(mbLeft); }, kDown, 1, true},
      {"right press while held", [&] { mouse.Press(mbRight); }, kDown, 1, true},
      {"right release clears pressed", [&] { mouse.Release(mbRight); }, kDown, 1, false},
      {"left release", [&] { mouse.Release(mbLeft); }, kUp, 3, false},
      {"disable", [&] { btn.SetEnabled(false); }, kDis, 0, false},
      {"leave while disabled", [&] { PointerOutside(); }, kDis, 0, false},
      {"enter while disabled", [&] { mouse.MoveOver(&btn); }, kDis, 0, false},
      {"left press while disabled", [&] { mouse.Press(mbLeft); }, kDis, 0, false},
      {"left release while disabled", [&] { mouse.Release(mbLeft); }, kDis, 0, false},
      {"enable shows up under the pointer", [&] { btn.SetEnabled(true); }, kUp, 3, false},
      {"left press", [&] { mouse.Press(mbLeft); }, kDown, 1, true},
      {"disable while held keeps pressed", [&] { btn.SetEnabled(false); }, kDis, 0, true},
      {"enable while held", [&] { btn.SetEnabled(true); }, kUp, 3, true},
      {"leave while held changes nothing", [&] { PointerOutside(); }, kUp, 3, true},
      {"release", [&] { mouse.Release(mbLeft); }, kUp, 3, false},
  };
  EXPECT_EQ(Shown(), kNothing);
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(Shown(), s.shows) << s.event;
    EXPECT_EQ(btn.FState, s.state) << s.event;
    EXPECT_EQ(btn.FPressed, s.pressed) << s.event;
  }
}

TEST_F(ImgBtnTest, SetEnabledKeepsBothEnabledStatesEqual) {
  GiveLooks();
  for (bool v : {false, true, false}) {
    btn.SetEnabled(v);
    EXPECT_EQ(btn.Enabled(), v);
    // The qualified call reads the base's flag, bypassing the button's own.
    EXPECT_EQ(btn.TControl::Enabled(), v);
    EXPECT_EQ(Shown(), v ? kUp : kDis);
  }
}

TEST_F(ImgBtnTest, WithoutADisabledPictureDisablingShowsNothing) {
  GiveLooks(false);
  // Brings the up look on screen first, so that the black seen later must come from disabling.
  btn.SetEnabled(true);
  ASSERT_EQ(Shown(), kUp);
  btn.SetEnabled(false);
  EXPECT_EQ(Shown(), kNothing);
  // A null graphic shows that the picture was emptied, not that a black one was drawn.
  EXPECT_EQ(btn.Picture()->Graphic(), nullptr);
}

// The press looks at the button's own copy; release and hover look at the base's state.
TEST_F(ImgBtnTest, PressTestsTheButtonsCopyWhileReleaseAndHoverTestTheBase) {
  GiveLooks();
  btn.TControl::SetEnabled(false);  // base off, the button's copy still on
  ASSERT_TRUE(btn.Enabled());
  btn.MouseDown(mbLeft, 0, 5, 5);
  EXPECT_EQ(Shown(), kDown);
  EXPECT_EQ(btn.FState, 1);
  EXPECT_TRUE(btn.FPressed);
  // With the base off, a release still clears the pressed flag but leaves the state at 1.
  btn.MouseUp(mbLeft, 0, 5, 5);
  EXPECT_EQ(Shown(), kDown);
  EXPECT_EQ(btn.FState, 1);
  EXPECT_FALSE(btn.FPressed);
  btn.OnMouseEnter(&btn);
  btn.OnMouseLeave(&btn);
  EXPECT_EQ(Shown(), kDown);
  EXPECT_EQ(btn.FState, 1);

  // Turns both flags off and sets state 0 before the next line switches only the base back on.
  btn.SetEnabled(false);
  btn.TControl::SetEnabled(true);  // base on, the button's copy off
  ASSERT_FALSE(btn.Enabled());
  btn.MouseDown(mbLeft, 0, 5, 5);
  EXPECT_EQ(Shown(), kDis);
  EXPECT_EQ(btn.FState, 0);
  EXPECT_FALSE(btn.FPressed);
  btn.OnMouseEnter(&btn);
  EXPECT_EQ(Shown(), kOver);
  EXPECT_EQ(btn.FState, 2);
  // No press was accepted before this release, yet it moves the state from 2 to 3.
  btn.MouseUp(mbLeft, 0, 5, 5);
  EXPECT_EQ(Shown(), kUp);
  EXPECT_EQ(btn.FState, 3);
}

TEST_F(ImgBtnTest, ClicksStillReachOnClickAndTheMouseEvents) {
  GiveLooks();
  int clicks = 0, downs = 0, ups = 0;
  btn.OnClick = [&](TObject*) { ++clicks; };
  btn.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
  btn.OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { ++ups; };
  mouse.Click(&btn);
  // The right click adds to the down and up counts but not to the clicks, hence 1, 2 and 2.
  mouse.Click(&btn, mbRight);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(downs, 2);
  EXPECT_EQ(ups, 2);
}

TEST_F(ImgBtnTest, AChangeNotificationFromAForeignPictureRaises) {
  GiveLooks();
  TPicture foreign;
  // Forwards the notification with a sender that is none of the button's four looks; the exception
  // travels back out through Assign.
  foreign.OnChange = [&](TObject* s) { btn.OnChange(s); };
  try {
    foreign.Assign(SolidPng(kW, kH, kUp).get());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid picture!");
  }
  EXPECT_EQ(FirstPixel(btn.UpPict), kUp);
  EXPECT_TRUE(gBoxes->Boxes().empty());
}

TEST_F(ImgBtnTest, SetIntervalSetsTheTimersPeriod) {
  // The two clock readings bracket the moment the new period starts. Wherever it falls between
  // them, 29 ms after the first is too early and 30 ms after the second is late enough.
  const int64_t before = Timers::Now();
  btn.SetInterval(30);
  const int64_t after = Timers::Now();
  EXPECT_EQ(btn.Interval, 30u);
  EXPECT_EQ(btn.FTimer->Interval(), 30u);
  GiveLooks();
  EXPECT_EQ(Timers::FireDue(before + 29'000'000), 0);
  EXPECT_EQ(Shown(), kNothing);
  EXPECT_EQ(Timers::FireDue(after + 30'000'000), 1);
  EXPECT_EQ(Shown(), kUp);  // the first tick shows the up look
}

TEST_F(ImgBtnTest, EveryTickReshowsTheCurrentLook) {
  GiveLooks();
  int repaints = 0;
  // Keeps a copy of the previous handler and calls it after counting, so the button goes on
  // repainting the window that Shown reads.
  btn.Picture()->OnChange = [&, inner = btn.Picture()->OnChange](TObject* s) {
    ++repaints;
    inner(s);
  };
  EXPECT_EQ(Tick(), 1);
  EXPECT_EQ(Shown(), kUp);
  mouse.MoveOver(&btn);
  // Taken after the hover, whose own picture change must not count towards the tick.
  const int before = repaints;
  EXPECT_EQ(Tick(), 1);
  EXPECT_EQ(repaints, before + 1);
  EXPECT_EQ(Shown(), kOver);
  btn.SetEnabled(false);
  Tick();
  EXPECT_EQ(Shown(), kDis);
}
