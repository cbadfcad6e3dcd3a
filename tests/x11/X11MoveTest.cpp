// Moving a window with the pointer from a caption area the form's hit test names, by the window
// manager or by the layer itself, and the moves reported back to the form.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "X11TestSupport.h"

// Xlib's macros last, after every header they could break.
#include <X11/Xlib.h>

namespace {

// Its top 20 rows are the caption; it records the moves it is told of.
class CaptionForm : public TForm {
public:
  CaptionForm() : TForm(nullptr) {}
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_NCHITTEST) {
      const TWMNCHitTest hit = AsHitTest(m);
      m.Result = hit.YPos - Top() < 20 ? HTCAPTION : HTCLIENT;
      return;
    }
    if (m.Msg == WM_MOVE) moves.push_back({static_cast<int16_t>(m.LParam & 0xFFFF), static_cast<int16_t>((m.LParam >> 16) & 0xFFFF)});
    TForm::Dispatch(m);
  }
  std::vector<TPoint> moves;
};

}  // namespace

class X11Move : public ::testing::TestWithParam<bool> {};

TEST_P(X11Move, DraggingTheCaptionMovesTheWindowAndReportsTheMove) {
  const bool windowManager = GetParam();
  X11Session x({.windowManager = windowManager});
  Display* d = x.Probe();
  CaptionForm form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(100, 100, 240, 160);
  form.SetColor(clMaroon);
  form.SetCaption(u"mover");
  int clientPresses = 0;
  form.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++clientPresses; };
  form.Show();
  const Window w = WindowOf(form);
  ASSERT_TRUE(WaitForMapped(d, w, 5000));
  ASSERT_TRUE(x.PumpUntil([&] { return WindowScreenRect(d, w) == Bounds(100, 100, 240, 160); }))
      << WindowScreenRect(d, w).Left << "," << WindowScreenRect(d, w).Top;
  form.moves.clear();

  // The pointer is driven from another thread while this one serves the window, as the user would.
  std::atomic<bool> done{false};
  std::thread user([&] {
    Display* input = x.Server().Connect();
    Drag(input, 100 + 30, 100 + 10, 100 + 30 + 150, 100 + 10 + 90, 15);
    XCloseDisplay(input);
    done = true;
  });
  x.PumpUntil([&] { return done.load(); }, 10000);
  user.join();
  const TRect moved = Bounds(250, 190, 240, 160);
  EXPECT_TRUE(x.PumpUntil([&] { return WindowScreenRect(d, w) == moved && form.Left() == 250 && form.Top() == 190; }))
      << WindowScreenRect(d, w).Left << "," << WindowScreenRect(d, w).Top << " form " << form.Left() << "," << form.Top();
  ASSERT_FALSE(form.moves.empty());
  EXPECT_EQ(form.moves.back(), (TPoint{250, 190}));
  EXPECT_EQ(clientPresses, 0);
  TRect known;
  ASSERT_TRUE(form.Peer()->ScreenRect(known));
  EXPECT_EQ(known, moved);

  // A press below the caption is the client's, and moves nothing.
  Click(d, 250 + 30, 190 + 80);
  EXPECT_TRUE(x.PumpUntil([&] { return clientPresses == 1; }));
  EXPECT_EQ(WindowScreenRect(d, w), moved);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, X11Move, ::testing::Values(false, true));
