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

  // A press below the caption is the client's, and moves nothing; once the window manager has
  // seen the release, since the form can learn its place before that.
  ASSERT_TRUE(x.PumpUntil([&] { return PointerFree(d); }));
  Click(d, 250 + 30, 190 + 80);
  EXPECT_TRUE(x.PumpUntil([&] { return clientPresses == 1; }));
  EXPECT_EQ(WindowScreenRect(d, w), moved);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, X11Move, ::testing::Values(false, true));

// A window manager that frames the window where the frame happens to be and only then moves the
// frame into place, telling the window nothing: the form must still learn where it stands.
TEST(X11Frame, AFrameMovedAfterFramingMovesTheForm) {
  X11Session x({.windowManager = false});
  Display* wm = x.Server().Connect();
  ASSERT_NE(wm, nullptr);
  const Window root = DefaultRootWindow(wm);
  XSelectInput(wm, root, SubstructureRedirectMask);
  XSync(wm, False);

  auto form = MakeForm(200, 150, 240, 160, clTeal, "framed");
  form->Show();
  x.Sync();
  Window frame = 0;
  while (XPending(wm) > 0) {
    XEvent e;
    XNextEvent(wm, &e);
    if (e.type == ConfigureRequest) {
      const XConfigureRequestEvent& r = e.xconfigurerequest;
      XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
      XConfigureWindow(wm, r.window, static_cast<unsigned>(r.value_mask), &c);
    } else if (e.type == MapRequest && !frame) {
      frame = XCreateSimpleWindow(wm, root, 0, 0, 240, 160, 0, 0, 0);
      XReparentWindow(wm, e.xmaprequest.window, frame, 0, 0);
      XMapWindow(wm, e.xmaprequest.window);
      XMapWindow(wm, frame);
    }
    XSync(wm, False);
  }
  ASSERT_NE(frame, 0u);
  EXPECT_TRUE(x.PumpUntil([&] { return form->Left() == 0 && form->Top() == 0; }))
      << form->Left() << "," << form->Top();

  XMoveWindow(wm, frame, 200, 150);
  XSync(wm, False);
  EXPECT_TRUE(x.PumpUntil([&] { return form->Left() == 200 && form->Top() == 150; }))
      << form->Left() << "," << form->Top();
  TRect known;
  ASSERT_TRUE(form->Peer()->ScreenRect(known));
  EXPECT_EQ(known, Bounds(200, 150, 240, 160));

  form.reset();
  XDestroyWindow(wm, frame);
  XCloseDisplay(wm);
}
