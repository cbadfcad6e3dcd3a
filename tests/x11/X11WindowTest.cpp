// Form windows as the window manager and the user see them: properties, placement, owned windows
// and their minimising, the close button, and pointer buttons.

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "X11TestSupport.h"
#include "platform/forms/Panel.h"

// Xlib's macros last, after every header they could break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Bottom to top, as window managers publish this list, so a later position means a higher window.
// The owner tests below compare positions on that basis.
std::vector<Window> StackingOrder(Display* d) { 
  std::vector<Window> out;
  for (long w : WindowCardinals(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING")) out.push_back(static_cast<Window>(w));
  return out;
}

bool Has(const std::vector<long>& list, Display* d, const char* atom) {
  return std::find(list.begin(), list.end(), static_cast<long>(XInternAtom(d, atom, False))) != list.end();
}

}  // namespace

TEST(X11Window, PropertiesTellTheWindowManagerWhatTheFormIs) {
  X11Session x;
  Display* d = x.Probe();
  auto form = MakeForm(30, 40, 200, 100, clRed, "Pröbe ✓ 🜲 window");
  form->Show();
  const Window w = WindowOf(*form);
  ASSERT_TRUE(WaitForMapped(d, w, 3000));
  EXPECT_EQ(WindowProperty(d, w, "_NET_WM_NAME"), "Pröbe ✓ 🜲 window");
  // The old text property is Latin-1: what it cannot hold becomes '?'.
  EXPECT_EQ(WindowProperty(d, w, "WM_NAME"), "Pr\xF6" "be ? ? window");
  EXPECT_EQ(WindowCardinals(d, w, "_NET_WM_PID"), std::vector<long>{static_cast<long>(getpid())});
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(d, w, &hint));
  // The class is the name the session gave its window system; the instance name has an underscore
  // where that name has a hyphen.
  EXPECT_STREQ(hint.res_class, "x11-tests");
  EXPECT_STREQ(hint.res_name, "x11_tests");
  // XGetClassHint allocates the two strings separately, and the caller frees each of them.
  XFree(hint.res_name);
  XFree(hint.res_class);
  // The first value, 2, says that only the decorations field counts. That is the third value: 0
  // for the borderless form, 1 once it has a border.
  EXPECT_EQ(WindowCardinals(d, w, "_MOTIF_WM_HINTS"), (std::vector<long>{2, 0, 0, 0, 0}));
  form->SetBorderStyle(bsSingle);
  // The new property is written on the window system's connection and read on the probe's. Without
  // the sync the read could overtake the write.
  x.Sync();
  EXPECT_EQ(WindowCardinals(d, w, "_MOTIF_WM_HINTS"), (std::vector<long>{2, 0, 1, 0, 0}));
  Atom* protocols = nullptr;
  int count = 0;
  ASSERT_TRUE(XGetWMProtocols(d, w, &protocols, &count));
  // The whole list is compared, so announcing a further protocol would fail here as well.
  EXPECT_EQ(std::vector<Atom>(protocols, protocols + count), std::vector<Atom>{XInternAtom(d, "WM_DELETE_WINDOW", False)});
  XFree(protocols);
  // The window manager is to keep the place and the size the form asks for.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(d, w, &hints, &supplied));
  EXPECT_TRUE(hints.flags & USPosition);
  EXPECT_TRUE(hints.flags & PPosition);
  // A window manager that honours these limits makes the window neither narrower than 200 nor
  // taller than 100.
  EXPECT_EQ(hints.min_width, 200);
  EXPECT_EQ(hints.max_height, 100);
  EXPECT_EQ(WindowScreenRect(d, w), Rect(30, 40, 230, 140));
  // A 32-bit window: its pixels carry alpha for a compositor.
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d, w, &a));
  EXPECT_EQ(a.depth, 32);
  EXPECT_EQ(a.border_width, 0);
}

TEST(X11Window, TheCloseButtonAsksTheFormToClose) {
  X11Session x({.windowManager = true});
  Display* d = x.Probe();
  auto form = MakeForm(100, 100, 120, 80, clBlue, "closing");
  form->SetBorderStyle(bsSingle);
  form->Show();
  const Window w = WindowOf(*form);
  ASSERT_TRUE(WaitForMapped(d, w, 5000));
  // The message a window manager sends when the close button is pressed: WM_PROTOCOLS carrying
  // WM_DELETE_WINDOW and a time.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // which is the window system under test and not the probe that sends it.
  XSendEvent(d, w, False, NoEventMask, &e);
  XSync(d, False);
  // The form has to go invisible by handling the message while pumping; the server's side, the
  // unmapped window, is checked after that.
  ASSERT_TRUE(x.PumpUntil([&] { return !form->Visible(); }));
  EXPECT_TRUE(WaitForUnmapped(d, w, 3000));
}

// Two forms asking for the centre of the screen stand at the same place, the centre of the work
// area, with a window manager and without.
class X11Placement : public ::testing::TestWithParam<bool> {};

TEST_P(X11Placement, ScreenCentredFormsShareTheCentreOfTheWorkArea) {
  X11Session x({.windowManager = GetParam(), .width = 1000, .height = 800});
  Display* d = x.Probe();
  auto first = MakeForm(0, 0, 300, 200, clRed, "centred one");
  auto second = MakeForm(5, 5, 300, 200, clGreen, "centred two");
  // Without a window manager the work area is the whole screen.
  TRect area = Rect(0, 0, 1000, 800);
  if (GetParam()) {
    // The window manager publishes it soon after it took the screen.
    std::vector<long> wa;
    // The condition stores what it read, so the last successful read is still in wa afterwards.
    // The first four values are the x, y, width and height of the first desktop.
    ASSERT_TRUE(WaitUntil([&] { return (wa = WindowCardinals(d, DefaultRootWindow(d), "_NET_WORKAREA")).size() >= 4; }, 5000));
    area = Bounds(static_cast<int>(wa[0]), static_cast<int>(wa[1]), static_cast<int>(wa[2]), static_cast<int>(wa[3]));
  }
  TRect peerArea = first->Peer()->WorkArea(first->BoundsRect());
  EXPECT_EQ(peerArea, area);
  // On the bare 1000 by 800 screen this is (1000 - 300) / 2 = 350 and (800 - 200) / 2 = 300.
  const TPoint centre{area.Left + (area.Width() - 300) / 2, area.Top + (area.Height() - 200) / 2};
  // The forms were made at 0,0 and 5,5, so ending at one place shows that both were moved.
  for (TForm* f : {first.get(), second.get()}) {
    f->SetPosition(poScreenCenter);
    f->Show();
  }
  for (TForm* f : {first.get(), second.get()}) {
    const Window w = WindowOf(*f);
    ASSERT_TRUE(WaitForMapped(d, w, 5000));
    // Pumped rather than read once, since a window manager may place the window only after it is
    // mapped.
    EXPECT_TRUE(x.PumpUntil([&] { return WindowScreenRect(d, w) == Bounds(centre.X, centre.Y, 300, 200); }))
        << WindowScreenRect(d, w).Left << "," << WindowScreenRect(d, w).Top;
    // The form's own idea of its place has to agree with the server's.
    EXPECT_EQ(f->Left(), centre.X);
    EXPECT_EQ(f->Top(), centre.Y);
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, X11Placement, ::testing::Values(false, true));

TEST(X11Window, AnOwnedWindowStaysWithItsOwnerThroughMinimising) {
  X11Session x({.windowManager = true});
  Display* d = x.Probe();
  auto owner = MakeForm(100, 100, 400, 300, clNavy, "owner");
  auto owned = MakeForm(150, 150, 200, 100, clYellow, "owned");
  // The owner is set before either form is shown, so the link is already there when the windows
  // are first mapped.
  owned->Peer()->SetOwner(owner->Peer());
  owner->Show();
  owned->Show();
  const Window ow = WindowOf(*owner), dw = WindowOf(*owned);
  ASSERT_TRUE(WaitForMapped(d, ow, 5000));
  ASSERT_TRUE(WaitForMapped(d, dw, 5000));

  Window transientFor = 0;
  ASSERT_TRUE(XGetTransientForHint(d, dw, &transientFor));
  EXPECT_EQ(transientFor, ow);
  // The owned window stays out of the taskbar and the pager, while its owner keeps its taskbar
  // entry.
  ASSERT_TRUE(WaitUntil([&] { return Has(WindowCardinals(d, dw, "_NET_WM_STATE"), d, "_NET_WM_STATE_SKIP_TASKBAR"); }, 3000));
  EXPECT_TRUE(Has(WindowCardinals(d, dw, "_NET_WM_STATE"), d, "_NET_WM_STATE_SKIP_PAGER"));
  EXPECT_FALSE(Has(WindowCardinals(d, ow, "_NET_WM_STATE"), d, "_NET_WM_STATE_SKIP_TASKBAR"));

  // Raising the owner brings the owned window along, right above it.
  owner->Peer()->RaiseAndActivate();
  ASSERT_TRUE(x.PumpUntil([&] {
    const std::vector<Window> order = StackingOrder(d);
    auto o = std::find(order.begin(), order.end(), ow), n = std::find(order.begin(), order.end(), dw);
    // The owner's absence is ruled out first, since o + 1 would otherwise step past the end.
    // Directly above means no other window between the two.
    return o != order.end() && n == o + 1;
  }));

  owner->Peer()->Minimize();
  // Checked with no pumping in between: both peers must know their state from the call itself,
  // before the server or the window manager answers.
  EXPECT_TRUE(owner->Peer()->Minimized());
  EXPECT_TRUE(owned->Peer()->Minimized());
  // The zero timeouts leave the waiting to PumpUntil, which keeps the window system handling
  // events meanwhile.
  ASSERT_TRUE(x.PumpUntil([&] { return WaitForUnmapped(d, ow, 0) && WaitForUnmapped(d, dw, 0); }));
  // Still so once the window manager has reported back.
  x.Pump(200);
  EXPECT_TRUE(owner->Peer()->Minimized());
  EXPECT_TRUE(WaitForUnmapped(d, dw, 0));
  // Minimised is not hidden: the owned form still counts as visible, although its window is
  // unmapped.
  EXPECT_TRUE(owned->Visible());

  // Restored from outside (as a taskbar does): the owned window comes back with it, above it.
  XMapWindow(d, ow);
  XSync(d, False);
  // The map request came from the probe's connection, so the window system learns of it only
  // through the events it handles while pumping.
  ASSERT_TRUE(x.PumpUntil([&] { return WaitForMapped(d, ow, 0) && WaitForMapped(d, dw, 0); }, 5000));
  EXPECT_FALSE(owner->Peer()->Minimized());
  EXPECT_FALSE(owned->Peer()->Minimized());
  EXPECT_TRUE(x.PumpUntil([&] {
    const std::vector<Window> order = StackingOrder(d);
    auto o = std::find(order.begin(), order.end(), ow), n = std::find(order.begin(), order.end(), dw);
    // Above is enough here; unlike after the raise, another window may stand between them.
    return o != order.end() && n != order.end() && n > o;
  }));
  // An owned window shown while its owner is minimised waits for the owner.
  owned->Hide();
  ASSERT_TRUE(x.PumpUntil([&] { return WaitForUnmapped(d, dw, 0); }));
  owner->Peer()->Minimize();
  ASSERT_TRUE(x.PumpUntil([&] { return WaitForUnmapped(d, ow, 0); }));
  owned->Show();
  // Gives a wrongly sent map request time to take effect, so that the check below would catch it.
  x.Pump(200);
  EXPECT_TRUE(WaitForUnmapped(d, dw, 0));
  // Showing the owner's peer has to restore the owner and also map the owned window whose Show was
  // held back.
  owner->Peer()->Show();
  EXPECT_TRUE(x.PumpUntil([&] { return WaitForMapped(d, ow, 0) && WaitForMapped(d, dw, 0); }, 5000));
}

TEST(X11Window, WithoutAWindowManagerMinimisingHidesTheOwnerAndItsOwnedWindows) {
  X11Session x;
  Display* d = x.Probe();
  auto owner = MakeForm(10, 10, 200, 150, clNavy, "owner");
  auto owned = MakeForm(40, 40, 100, 60, clYellow, "owned");
  owned->Peer()->SetOwner(owner->Peer());
  owner->Show();
  owned->Show();
  const Window ow = WindowOf(*owner), dw = WindowOf(*owned);
  ASSERT_TRUE(WaitForMapped(d, ow, 3000));
  ASSERT_TRUE(WaitForMapped(d, dw, 3000));
  // No window manager is there to unmap anything, so the window system has to take both windows
  // off the screen by itself.
  owner->Peer()->Minimize();
  ASSERT_TRUE(x.PumpUntil([&] { return WaitForUnmapped(d, ow, 0) && WaitForUnmapped(d, dw, 0); }));
  EXPECT_TRUE(owned->Peer()->Minimized());
  owner->Peer()->Show();
  ASSERT_TRUE(x.PumpUntil([&] { return WaitForMapped(d, ow, 0) && WaitForMapped(d, dw, 0); }));
  EXPECT_FALSE(owner->Peer()->Minimized());
  // The owned window is drawn over its owner where they overlap.
  x.Pump(50);
  // The point 60,60 lies in both forms: the owner covers 10 to 210 across and 10 to 160 down, the
  // owned one 40 to 140 and 40 to 100. Yellow means the owned form is on top.
  EXPECT_EQ(ScreenPixel(d, 60, 60), 0xFFFF00u);
}

TEST(X11Window, PointerButtonsReachTheControlUnderThePointer) {
  X11Session x;
  Display* d = x.Probe();
  auto form = MakeForm(50, 50, 300, 200, clGray, "buttons");
  TPanel panel(nullptr);
  panel.SetBounds(100, 50, 100, 100);
  panel.SetParent(form.get());
  std::vector<std::pair<TMouseButton, TPoint>> presses, releases;
  int enters = 0, leaves = 0;
  panel.OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, int px, int py) { presses.push_back({b, {px, py}}); };
  panel.OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int px, int py) { releases.push_back({b, {px, py}}); };
  panel.OnMouseEnter = [&](TObject*) { ++enters; };
  panel.OnMouseLeave = [&](TObject*) { ++leaves; };
  form->Show();
  ASSERT_TRUE(WaitForMapped(d, WindowOf(*form), 3000));
  x.Pump(30);

  struct Case {
    int xButton;
    bool counted;
    TMouseButton expected;
  };
  // X numbers the buttons 1 left, 2 middle, 3 right; 4 and 5 are the wheel and must not arrive as
  // presses. Their expected button is a filler that is not compared.
  const Case cases[] = {{1, true, mbLeft}, {2, true, mbMiddle}, {3, true, mbRight}, {4, false, mbLeft}, {5, false, mbLeft}};
  for (const Case& c : cases) {
    presses.clear();
    releases.clear();
    // Screen point 160,120. The form starts at 50,50 and the panel at 100,50 inside it, so the
    // panel sees 10,20.
    Click(d, 50 + 110, 50 + 70, c.xButton);
    x.Pump(60);
    if (!c.counted) {
      EXPECT_TRUE(presses.empty()) << "wheel button " << c.xButton;
      continue;
    }
    ASSERT_EQ(presses.size(), 1u) << c.xButton;
    EXPECT_EQ(presses[0].first, c.expected);
    EXPECT_EQ(presses[0].second, (TPoint{10, 20}));  // the panel's own coordinates
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].first, c.expected);
  }
  // All five clicks were at the same point, so the pointer entered the panel just once.
  EXPECT_EQ(enters, 1);
  // Out of the panel and out of the window: the panel is left once.
  PointerMove(d, 60, 60);
  x.Pump(40);
  PointerMove(d, 10, 10);
  x.Pump(40);
  // The point 60,60 is still inside the form but off the panel, and 10,10 is outside the form. The
  // second move must not report another leave.
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(form->Mouse().Hovered(), nullptr);
}
