#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormsTestSupport.h"
#include "platform/forms/GraphicControl.h"
#include "platform/headless/HeadlessMouse.h"

namespace {

// Writes every event it gets into a shared log, e.g. "A enter", "A down 0 3,4", "A click".
class Probe : public TGraphicControl {
public:
  Probe(std::vector<std::string>& log, std::string name, TRect bounds) : TGraphicControl(nullptr), log_(log) {
    SetName(Utf8ToString(name));
    SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    OnMouseEnter = [this](TObject*) { note("enter"); };
    OnMouseLeave = [this](TObject*) { note("leave"); };
    OnClick = [this](TObject*) { note("click"); };
    OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int x, int y) { note("down", b, x, y); };
    OnMouseUp = [this](TObject*, TMouseButton b, TShiftState, int x, int y) { note("up", b, x, y); };
  }

private:
  void note(const char* what) { log_.push_back(StringToUtf8(Name()) + " " + what); }
  void note(const char* what, TMouseButton b, int x, int y) {
    log_.push_back(StringToUtf8(Name()) + " " + what + " " + std::to_string(b) + " " + std::to_string(x) + "," +
                   std::to_string(y));
  }
  std::vector<std::string>& log_;
};

class Mouse : public testing::Test {
protected:
  Mouse() : window(Window(100, 50)), a(log, "A", Rect(10, 10, 30, 30)), b(log, "B", Rect(50, 10, 70, 30)),
            mouse(window.get()) {
    a.SetParent(window.get());
    b.SetParent(window.get());
  }
  // The log since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
  using Log = std::vector<std::string>;

  std::vector<std::string> log;
  std::unique_ptr<TPanel> window;
  Probe a, b;
  HeadlessMouse mouse;
};

}  // namespace

TEST_F(Mouse, EnterAndLeaveFollowThePointer) {
  mouse.MoveTo(1, 1);
  EXPECT_EQ(Take(), Log{});
  mouse.MoveTo(15, 15);
  mouse.MoveTo(16, 16);
  EXPECT_EQ(Take(), (Log{"A enter"}));
  mouse.MoveTo(55, 15);
  EXPECT_EQ(Take(), (Log{"A leave", "B enter"}));
  mouse.LeaveWindow();
  EXPECT_EQ(Take(), (Log{"B leave"}));
}

TEST_F(Mouse, DisabledControlsAreEnteredAndLeftToo) {
  a.SetEnabled(false);
  mouse.MoveOver(&a);
  mouse.MoveTo(1, 1);
  EXPECT_EQ(Take(), (Log{"A enter", "A leave"}));
}

TEST_F(Mouse, ALeftPressAndReleaseOnTheControlClicks) {
  mouse.MoveTo(13, 14);
  Take();
  mouse.Press(mbLeft);
  mouse.Release(mbLeft);
  // The click comes before the release event, as on the platform.
  EXPECT_EQ(Take(), (Log{"A down 0 3,4", "A click", "A up 0 3,4"}));
  mouse.Press(mbRight);
  mouse.Release(mbRight);
  EXPECT_EQ(Take(), (Log{"A down 1 3,4", "A up 1 3,4"}));
}

TEST_F(Mouse, TheCaptureKeepsThePressedControlUntilRelease) {
  mouse.MoveOver(&a);
  mouse.Press(mbLeft);
  Take();
  mouse.MoveOver(&b);  // A is left, B is not entered while A holds the mouse
  EXPECT_EQ(Take(), (Log{"A leave"}));
  mouse.MoveOver(&a);  // back on A: entered again
  mouse.MoveOver(&b);
  EXPECT_EQ(Take(), (Log{"A enter", "A leave"}));
  mouse.Release(mbLeft);  // A gets the release, in its own coordinates; no click
  EXPECT_EQ(Take(), (Log{"A up 0 50,10", "B enter"}));
}

TEST_F(Mouse, ReturningToThePressedControlBeforeReleaseStillClicks) {
  mouse.MoveOver(&a);
  mouse.Press(mbLeft);
  mouse.MoveTo(90, 40);
  mouse.MoveOver(&a);
  Take();
  mouse.Release(mbLeft);
  EXPECT_EQ(Take(), (Log{"A click", "A up 0 10,10"}));
}

TEST_F(Mouse, ADisabledControlGetsNoPressAndNoClick) {
  a.SetEnabled(false);
  Probe under(log, "U", Rect(0, 0, 100, 50));
  under.SetParent(window.get());
  // U lies above A and B now; give them the top again by adding them anew.
  for (Probe* p : {&a, &b}) {
    p->SetParent(nullptr);
    p->SetParent(window.get());
  }
  mouse.MoveOver(&a);
  Take();
  mouse.Press(mbLeft);
  mouse.Release(mbLeft);
  EXPECT_EQ(Take(), (Log{"U down 0 20,20", "U click", "U up 0 20,20"}));

  // Disabled while pressed: the release arrives, the click does not.
  mouse.MoveOver(&b);
  Take();
  mouse.Press(mbLeft);
  b.SetEnabled(false);
  mouse.Release(mbLeft);
  EXPECT_EQ(Take(), (Log{"B down 0 10,10", "B up 0 10,10"}));
}

TEST_F(Mouse, AControlFreedWhileUnderThePointerIsForgotten) {
  auto doomed = std::make_unique<Probe>(log, "D", Rect(80, 0, 100, 20));
  doomed->SetParent(window.get());
  mouse.MoveTo(85, 5);
  mouse.Press(mbLeft);
  doomed.reset();
  mouse.MoveOver(&a);
  mouse.Release(mbLeft);
  mouse.MoveOver(&b);
  EXPECT_EQ(Take(), (Log{"D enter", "D down 0 5,5", "A enter", "A leave", "B enter"}));
}

TEST_F(Mouse, ChildrenOfNestedContainersAreReached) {
  TPanel panel(nullptr);
  panel.SetBounds(0, 30, 40, 20);
  panel.SetParent(window.get());
  Probe inner(log, "I", Rect(5, 5, 15, 15));
  inner.SetParent(&panel);
  mouse.Click(&inner);
  EXPECT_EQ(Take(), (Log{"I enter", "I down 0 5,5", "I click", "I up 0 5,5"}));
}
