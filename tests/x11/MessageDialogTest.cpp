// Message boxes as X11 dialogs: the window a box makes, how it is answered, what it draws, and the
// line on standard error when there is no display. The layout's text breaking is checked without
// a server.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/classes/MainThread.h"
#include "platform/classes/Timer.h"
#include "platform/graphics/Canvas.h"
#include "platform/os/MessageBox.h"
#include "platform/x11/MessageDialog.h"
#include "platform/x11/MessageDialogLayout.h"
#include "platform/x11/MessageDialogPaint.h"
#include "support/TestMain.h"
#include "x11/X11TestSupport.h"
#include "xsupport/XReadback.h"
#include "xsupport/XTestServer.h"

// Xlib's macros (None, Bool, Status) last, after every header they could break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
constexpr int kWaitMs = 5000;

using Connection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// A synthetic Return to a window: answers any box with its focused button, whatever has the focus.
void SendReturn(Display* d, Window w) {
  XKeyEvent k{};
  k.type = KeyPress;
  k.display = d;
  k.window = w;
  k.root = DefaultRootWindow(d);
  k.time = CurrentTime;
  k.same_screen = True;
  k.keycode = XKeysymToKeycode(d, XK_Return);
  XEvent ev{};
  ev.xkey = k;
  XSendEvent(d, w, True, KeyPressMask, &ev);
  XFlush(d);
}

// What a window manager sends when the user closes a window.
void SendCloseRequest(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

// A box shown on a thread of its own. Its answer is 0 until it returns.
class AsyncBox {
public:
  AsyncBox(Display* readback, String text, String caption, unsigned type)
      : readback_(readback), caption_(StringToUtf8(caption)) {
    thread_ = std::thread([this, text, caption, type] {
      TX11MessageBoxes boxes;
      result_.store(boxes.Show(text, caption, type));
    });
  }
  // A box still open is answered, so its thread can be joined even when a test failed.
  ~AsyncBox() {
    while (result_.load() == 0) {
      for (Window w : WaitForWindows(readback_, caption_, 1, 200)) SendReturn(readback_, w);
      WaitUntil([this] { return result_.load() != 0; }, 200);
    }
    thread_.join();
  }
  AsyncBox(const AsyncBox&) = delete;
  AsyncBox& operator=(const AsyncBox&) = delete;

  int Result() const { return result_.load(); }
  bool WaitAnswered(int timeoutMs = kWaitMs) const {
    return WaitUntil([this] { return result_.load() != 0; }, timeoutMs);
  }

private:
  Display* readback_;
  std::string caption_;
  std::atomic<int> result_{0};
  std::thread thread_;
};

// The layout the dialog computes for the test server's screen (no panels: the work area is the
// screen), so that tests know where its buttons and text lie.
TDialogLayout ExpectedLayout(const String& text, unsigned type) {
  TPixelBuffer scratch(1, 1);
  TCanvas canvas(&scratch);
  SetDialogFont(canvas);
  return LayoutMessageDialog(text, type, canvas, kScreenWidth, kScreenHeight);
}

// Runs of rows inside r that hold any pixel other than `background`, as [first, last] pairs.
std::vector<std::pair<int, int>> InkBands(const std::vector<uint32_t>& px, int width, const TRect& r,
                                          uint32_t background) {
  std::vector<std::pair<int, int>> bands;
  for (int y = r.Top; y < r.Bottom; ++y) {
    bool ink = false;
    for (int x = r.Left; x < r.Right && !ink; ++x)
      ink = (px[static_cast<size_t>(y) * width + x] & 0xFFFFFF) != background;
    if (!ink) continue;
    if (!bands.empty() && bands.back().second == y - 1)
      bands.back().second = y;
    else
      bands.push_back({y, y});
  }
  return bands;
}

// Share of the pixels of r within a small distance of the colour.
double ColourShare(const std::vector<uint32_t>& px, int width, const TRect& r, uint32_t rgb) {
  int near = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) {
      const uint32_t p = px[static_cast<size_t>(y) * width + x];
      int d = 0;
      for (int shift = 0; shift < 24; shift += 8)
        d = std::max(d, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF)));
      if (d <= 24) ++near;
    }
  return r.IsEmpty() ? 0.0 : near / double(r.Width() * r.Height());
}

// A private server per test, with or without a window manager, and DISPLAY pointing at it.
class X11MessageBox : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    if (const char* had = std::getenv("DISPLAY")) previousDisplay_ = had;
    server_ = std::make_unique<XTestServer>(XServerOptions{.windowManager = GetParam()});
    setenv("DISPLAY", server_->DisplayName().c_str(), 1);
    dpy_ = server_->Connect();
    ASSERT_NE(dpy_, nullptr);
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    server_.reset();
    if (previousDisplay_)
      setenv("DISPLAY", previousDisplay_->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

  // The one window of a caption, once it is viewable.
  Window FindBox(const std::string& caption) {
    std::vector<Window> found = WaitForWindows(dpy_, caption, 1, kWaitMs);
    if (found.size() != 1) {
      ADD_FAILURE() << found.size() << " windows named " << caption;
      return None;
    }
    EXPECT_TRUE(WaitForMapped(dpy_, found[0], kWaitMs));
    return found[0];
  }

  // Gives the box the keyboard and waits until the server says it has it. With a window manager
  // the box is activated as a pager asks for it; without one nobody moves the focus on a click,
  // so the test sets it, and clicks into the text area as a user would.
  void Focus(Window box) {
    auto focused = [&] {
      Window focus = None;
      int revert = 0;
      XGetInputFocus(dpy_, &focus, &revert);
      return focus == box;
    };
    if (GetParam()) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = box;
      ev.xclient.message_type = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = 2;
      ev.xclient.data.l[1] = CurrentTime;
      XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
      XSync(dpy_, False);
    } else {
      XRaiseWindow(dpy_, box);
      XSetInputFocus(dpy_, box, RevertToPointerRoot, CurrentTime);
      const TRect r = WindowScreenRect(dpy_, box);
      UserClick(r.Left + 6, r.Top + 6);
    }
    EXPECT_TRUE(WaitUntil(focused, kWaitMs)) << "the box never got the keyboard";
  }

  // A click at a person's pace. Openbox takes every press on a client window through a frozen
  // grab of its own before it replays it; presses and releases that follow each other at once
  // can be lost in that, on a busy machine.
  void UserClick(int x, int y) {
    PointerMove(dpy_, x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PointerButton(dpy_, 1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    PointerButton(dpy_, 1, false);
  }

  // Clicks the middle of a button of the box.
  void ClickButton(Window box, const TDialogLayout& layout, size_t index) {
    const TRect screen = WindowScreenRect(dpy_, box);
    const TRect& b = layout.buttonRects.at(index);
    UserClick(screen.Left + (b.Left + b.Right) / 2, screen.Top + (b.Top + b.Bottom) / 2);
  }

  std::vector<uint32_t> Grab(Window box, int& width, int& height) {
    // The first picture reaches the window right after it maps; wait until its strip is drawn.
    std::vector<uint32_t> px;
    WaitUntil(
        [&] {
          px = GrabWindow(dpy_, box, width, height);
          return !px.empty() && (px.back() & 0xFFFFFF) == DialogColors::Strip;
        },
        kWaitMs);
    return px;
  }

  std::unique_ptr<XTestServer> server_;
  Display* dpy_ = nullptr;
  std::optional<std::string> previousDisplay_;
};

INSTANTIATE_TEST_SUITE_P(WindowManager, X11MessageBox, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Openbox" : "Bare"; });

TEST_P(X11MessageBox, WorkerBoxIsACentredFixedSizeDialogAndBlocksOnlyItsThread) {
  const String text = u"The update could not be fetched.\nTry again later.";
  const TDialogLayout layout = ExpectedLayout(text, MB_OK | MB_ICONERROR);
  AsyncBox box(dpy_, text, u"Update failed", MB_OK | MB_ICONERROR);
  const Window w = FindBox("Update failed");
  ASSERT_NE(w, None);

  // This thread found the window and reads it while the worker still waits in its box.
  EXPECT_EQ(WindowProperty(dpy_, w, "_NET_WM_NAME"), "Update failed");
  EXPECT_EQ(WindowProperty(dpy_, w, "WM_NAME"), "Update failed");
  const std::vector<long> type = WindowCardinals(dpy_, w, "_NET_WM_WINDOW_TYPE");
  EXPECT_EQ(type, std::vector<long>{static_cast<long>(XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DIALOG", False))});
  const std::vector<long> state = WindowCardinals(dpy_, w, "_NET_WM_STATE");
  EXPECT_NE(std::find(state.begin(), state.end(), static_cast<long>(XInternAtom(dpy_, "_NET_WM_STATE_ABOVE", False))),
            state.end());

  const TRect r = WindowScreenRect(dpy_, w);
  EXPECT_EQ(r.Width(), layout.width);
  EXPECT_EQ(r.Height(), layout.height);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(dpy_, w, &hints, &supplied));
  EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(hints.min_width, r.Width());
  EXPECT_EQ(hints.max_width, r.Width());
  EXPECT_EQ(hints.min_height, r.Height());
  EXPECT_EQ(hints.max_height, r.Height());

  // Centred on the screen: the window itself without a window manager, its frame with one.
  TRect outer = r;
  if (GetParam()) {
    std::vector<long> extents;
    WaitUntil([&] { return (extents = WindowCardinals(dpy_, w, "_NET_FRAME_EXTENTS")).size() == 4; }, kWaitMs);
    ASSERT_EQ(extents.size(), 4u);
    outer = Rect(r.Left - int(extents[0]), r.Top - int(extents[2]), r.Right + int(extents[1]),
                 r.Bottom + int(extents[3]));
  }
  EXPECT_NEAR((outer.Left + outer.Right) / 2.0, kScreenWidth / 2.0, 1.0);
  EXPECT_NEAR((outer.Top + outer.Bottom) / 2.0, kScreenHeight / 2.0, 1.0);

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(box.Result(), 0) << "the box returned without an answer";

  // A click into the text: a window manager gives it the keyboard then.
  UserClick(r.Left + 6, r.Top + 6);
  Focus(w);
  KeyTap(dpy_, "Return");
  ASSERT_TRUE(box.WaitAnswered());
  EXPECT_EQ(box.Result(), IDOK);
  EXPECT_TRUE(WaitUntil([&] { return WaitForWindows(dpy_, "Update failed", 1, 0).empty(); }, kWaitMs))
      << "the window stays after the answer";
}

// One way of answering a box: keys typed into it, a click on a button, or the close request.
struct AnswerCase {
  const char* name;
  unsigned type;
  std::vector<std::string> steps;  // keysym names, "click N" or "close"
  int expected;
};

TEST_P(X11MessageBox, KeysClicksAndCloseRequestGiveTheirAnswers) {
  const std::vector<AnswerCase> cases = {
      {"Escape closes an OK box with OK", MB_OK, {"Escape"}, IDOK},
      {"Space presses the default button", MB_OK | MB_ICONINFORMATION, {"space"}, IDOK},
      {"Escape cancels", MB_OKCANCEL, {"Escape"}, IDCANCEL},
      {"Enter takes the first button", MB_OKCANCEL, {"Return"}, IDOK},
      {"Tab moves to Cancel", MB_OKCANCEL, {"Tab", "Return"}, IDCANCEL},
      {"Tab and Space", MB_OKCANCEL, {"Tab", "space"}, IDCANCEL},
      {"focus wraps around", MB_OKCANCEL, {"Tab", "Tab", "Return"}, IDOK},
      {"Escape does not answer Yes/No; Right moves to No", MB_YESNO | MB_ICONQUESTION, {"Escape", "Right", "Return"}, IDNO},
      {"Enter says Yes", MB_YESNO, {"Return"}, IDYES},
      {"close request cancels", MB_OKCANCEL, {"close"}, IDCANCEL},
      {"close request on an OK box", MB_OK, {"close"}, IDOK},
      {"click on Cancel", MB_OKCANCEL | MB_ICONWARNING, {"click 1"}, IDCANCEL},
      {"click on No", MB_YESNO, {"click 1"}, IDNO},
      {"click on OK", MB_OK, {"click 0"}, IDOK},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const String text = u"Which one?";
    const TDialogLayout layout = ExpectedLayout(text, c.type);
    AsyncBox box(dpy_, text, u"Answer", c.type);
    const Window w = FindBox("Answer");
    ASSERT_NE(w, None);
    Focus(w);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const std::string& step = c.steps[i];
      if (step == "close")
        SendCloseRequest(dpy_, w);
      else if (step.rfind("click ", 0) == 0)
        ClickButton(w, layout, std::stoul(step.substr(6)));
      else
        KeyTap(dpy_, step.c_str());
      if (i + 1 < c.steps.size()) {
        // Steps before the last answer nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(box.Result(), 0) << "answered after " << step;
      }
    }
    ASSERT_TRUE(box.WaitAnswered());
    EXPECT_EQ(box.Result(), c.expected);
    // The next case looks for a window of the same name.
    WaitUntil([&] { return WaitForWindows(dpy_, "Answer", 1, 0).empty(); }, kWaitMs);
  }
}

TEST_P(X11MessageBox, ButtonsStandWhereTheyAreDrawnAndPressingOutsideAnswersNothing) {
  const TDialogLayout layout = ExpectedLayout(u"Retry?", MB_OKCANCEL);
  AsyncBox box(dpy_, u"Retry?", u"Buttons", MB_OKCANCEL);
  const Window w = FindBox("Buttons");
  ASSERT_NE(w, None);
  int width = 0, height = 0;
  const std::vector<uint32_t> px = Grab(w, width, height);
  ASSERT_EQ(width, layout.width);
  for (size_t i = 0; i < layout.buttonRects.size(); ++i) {
    const TRect& b = layout.buttonRects[i];
    const uint32_t edge = px[static_cast<size_t>((b.Top + b.Bottom) / 2) * width + b.Left] & 0xFFFFFF;
    // The first button is the focused one.
    EXPECT_EQ(edge, i == 0 ? DialogColors::FocusBorder : DialogColors::ButtonBorder) << "button " << i;
    EXPECT_EQ(px[static_cast<size_t>(b.Top - 2) * width + b.Left] & 0xFFFFFF, DialogColors::Strip) << "button " << i;
  }

  // A press on a button released outside it answers nothing, as with any button.
  const TRect screen = WindowScreenRect(dpy_, w);
  const TRect& cancel = layout.buttonRects[1];
  PointerMove(dpy_, screen.Left + cancel.Left + 5, screen.Top + cancel.Top + 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  PointerButton(dpy_, 1, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  PointerMove(dpy_, screen.Left + 5, screen.Top + 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  PointerButton(dpy_, 1, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(box.Result(), 0);
  ClickButton(w, layout, 1);
  ASSERT_TRUE(box.WaitAnswered());
  EXPECT_EQ(box.Result(), IDCANCEL);
}

// A text and the number of lines the box must show for it.
struct LinesCase {
  const char* name;
  String text;
  size_t lines;  // 0: wrapped, at least four
};

TEST_P(X11MessageBox, EachLineOfTheTextIsDrawnOnItsOwnRows) {
  String longText;
  for (int i = 0; i < 30; ++i) longText += u"the connection was interrupted, ";
  const std::vector<LinesCase> cases = {
      {"one line", u"Nothing to do.", 1},
      {"two lines", u"The first line.\nThe second line.", 2},
      {"CR LF and LF", u"one\r\ntwo\nthree", 3},
      {"a blank line between", u"above\n\nbelow", 2},
      {"a long line wraps", longText, 0},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TDialogLayout layout = ExpectedLayout(c.text, MB_OK);
    AsyncBox box(dpy_, c.text, u"Lines", MB_OK);
    const Window w = FindBox("Lines");
    ASSERT_NE(w, None);
    int width = 0, height = 0;
    const std::vector<uint32_t> px = Grab(w, width, height);
    ASSERT_EQ(width, layout.width);
    ASSERT_EQ(height, layout.height);

    // Ink lies only inside the text's block (and the buttons' strip), one band of rows per line.
    const TRect whole = Rect(0, 0, width, layout.buttonStrip.Top);
    const auto bands = InkBands(px, width, whole, DialogColors::Background);
    if (c.lines == 0) {
      EXPECT_GE(bands.size(), 4u);
      EXPECT_EQ(bands.size(), layout.lines.size());
      EXPECT_LT(width, 700) << "a long line makes the box no wider than about sixty characters";
    } else {
      EXPECT_EQ(bands.size(), c.lines);
    }
    for (const auto& [top, bottom] : bands) {
      EXPECT_GE(top, layout.textRect.Top);
      EXPECT_LT(bottom, layout.textRect.Bottom);
    }
    if (std::string(c.name) == "a blank line between" && bands.size() == 2) {
      EXPECT_GT(bands[1].first - bands[0].second, layout.lineHeight) << "the blank line keeps its height";
    }
    SendReturn(dpy_, w);
    ASSERT_TRUE(box.WaitAnswered());
    WaitUntil([&] { return WaitForWindows(dpy_, "Lines", 1, 0).empty(); }, kWaitMs);
  }
}

TEST_P(X11MessageBox, IconsShowTheirKind) {
  struct IconCase {
    const char* name;
    unsigned type;
    uint32_t colour;      // what fills the icon's shape
    double share;         // at least this part of the icon's square: a circle or a triangle, less the mark
    uint32_t markColour;  // the mark in its middle
  };
  const std::vector<IconCase> cases = {
      {"error", MB_ICONERROR, DialogColors::ErrorRed, 0.5, DialogColors::IconMark},
      {"warning", MB_ICONWARNING, DialogColors::WarningYellow, 0.2, DialogColors::WarningMark},
      {"information", MB_ICONINFORMATION, DialogColors::InfoBlue, 0.5, DialogColors::IconMark},
      {"question", MB_ICONQUESTION, DialogColors::InfoBlue, 0.5, DialogColors::IconMark},
  };
  for (const IconCase& c : cases) {
    SCOPED_TRACE(c.name);
    const String text = u"Something happened.";
    const TDialogLayout layout = ExpectedLayout(text, c.type);
    AsyncBox box(dpy_, text, u"Icon", c.type);
    const Window w = FindBox("Icon");
    ASSERT_NE(w, None);
    int width = 0, height = 0;
    const std::vector<uint32_t> px = Grab(w, width, height);
    ASSERT_FALSE(layout.iconRect.IsEmpty());
    EXPECT_GT(ColourShare(px, width, layout.iconRect, c.colour), c.share);
    // The mark: its colour appears in the icon's middle.
    const TRect middle = Bounds(layout.iconRect.Left + 10, layout.iconRect.Top + 6, 12, 22);
    EXPECT_GT(ColourShare(px, width, middle, c.markColour), 0.05);
    // The text stands right of the icon.
    EXPECT_GE(layout.textRect.Left, layout.iconRect.Right);
    if (std::string(c.name) == "error") SavePng("/tmp/x11-messagebox-error.png", px, width, height);
    SendReturn(dpy_, w);
    ASSERT_TRUE(box.WaitAnswered());
    WaitUntil([&] { return WaitForWindows(dpy_, "Icon", 1, 0).empty(); }, kWaitMs);
  }

  // No icon flag: nothing of the icon colours anywhere, and the text starts at the margin.
  const TDialogLayout plain = ExpectedLayout(u"Plain.", MB_OK);
  EXPECT_TRUE(plain.iconRect.IsEmpty());
  AsyncBox box(dpy_, u"Plain.", u"Icon", MB_OK);
  const Window w = FindBox("Icon");
  ASSERT_NE(w, None);
  int width = 0, height = 0;
  const std::vector<uint32_t> px = Grab(w, width, height);
  const TRect all = Rect(0, 0, width, height);
  for (uint32_t colour : {DialogColors::ErrorRed, DialogColors::WarningYellow, DialogColors::InfoBlue})
    EXPECT_EQ(ColourShare(px, width, all, colour), 0.0);
}

TEST_P(X11MessageBox, TwoThreadsShowTwoWindowsAtOnce) {
  AsyncBox first(dpy_, u"First box", u"Twice", MB_OK);
  AsyncBox second(dpy_, u"Second box", u"Twice", MB_OKCANCEL);
  std::vector<Window> windows = WaitForWindows(dpy_, "Twice", 2, kWaitMs);
  ASSERT_EQ(windows.size(), 2u);
  for (Window w : windows) ASSERT_TRUE(WaitForMapped(dpy_, w, kWaitMs));
  EXPECT_EQ(first.Result(), 0);
  EXPECT_EQ(second.Result(), 0);

  // Escape in one of them answers that one only: OK for the OK box, Cancel for the other.
  Focus(windows[0]);
  KeyTap(dpy_, "Escape");
  ASSERT_TRUE(WaitUntil([&] { return first.Result() != 0 || second.Result() != 0; }, kWaitMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool firstAnswered = first.Result() != 0;
  EXPECT_NE(firstAnswered, second.Result() != 0) << "one key answered both boxes";
  ASSERT_TRUE(WaitUntil([&] { return WaitForWindows(dpy_, "Twice", 1, 0).size() == 1; }, kWaitMs));

  Focus(windows[1]);
  KeyTap(dpy_, "Escape");
  ASSERT_TRUE(first.WaitAnswered());
  ASSERT_TRUE(second.WaitAnswered());
  EXPECT_EQ(first.Result(), IDOK);
  EXPECT_EQ(second.Result(), IDCANCEL);
}

TEST_P(X11MessageBox, MainThreadBoxKeepsServingQueuedCallsAndTimers) {
  ASSERT_TRUE(IsMainThread());
  std::atomic<bool> queuedRan{false};
  std::atomic<int> ticks{0};
  TTimer timer(nullptr);
  timer.SetInterval(20);
  timer.OnTimer = [&](TObject*) { ++ticks; };

  // A helper of its own connection watches the box, hands the main thread a call, and answers.
  std::atomic<bool> ranWhileOpen{false}, ticksWhileOpen{false}, found{false};
  std::thread helper([&] {
    Connection d(server_->Connect(), &XCloseDisplay);
    std::vector<Window> boxes = WaitForWindows(d.get(), "Main", 1, kWaitMs);
    if (boxes.empty()) return;
    found = true;
    QueueOnMainThread(nullptr, [&] { queuedRan = true; });
    const int before = ticks.load();
    ranWhileOpen = WaitUntil([&] { return queuedRan.load(); }, kWaitMs);
    ticksWhileOpen = WaitUntil([&] { return ticks.load() >= before + 3; }, kWaitMs);
    SendReturn(d.get(), boxes[0]);
  });
  TX11MessageBoxes boxes;
  const int result = boxes.Show(u"Waiting on the main thread.", u"Main", MB_OK);
  helper.join();
  EXPECT_TRUE(found);
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(ranWhileOpen) << "the queued call waited for the box";
  EXPECT_TRUE(ticksWhileOpen) << "the timer stood still while the box was open";
}

// With the real window system: a form painted while a box waits on the main thread reaches the
// screen, so the application's windows do not freeze behind a box; the box carries the windows'
// class, so a desktop groups it with them.
TEST(X11MessageBoxWithWindows, AMainThreadBoxKeepsTheFormsPainted) {
  X11Session x;
  auto form = MakeForm(20, 30, 200, 100, clNavy, "behind the box");
  form->Show();
  ASSERT_TRUE(WaitForMapped(x.Probe(), WindowOf(*form), kWaitMs));
  ASSERT_TRUE(x.PumpUntil([&] { return ScreenPixel(x.Probe(), 30, 40) == 0x000080u; }));

  std::atomic<bool> found{false}, repainted{false};
  std::string boxClass;
  std::thread helper([&] {
    Connection d(x.Server().Connect(), &XCloseDisplay);
    std::vector<Window> boxes = WaitForWindows(d.get(), "In front", 1, kWaitMs);
    if (boxes.empty()) return;
    found = true;
    XClassHint hint{};
    if (XGetClassHint(d.get(), boxes[0], &hint)) {
      boxClass = hint.res_class;
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    TForm* f = form.get();
    QueueOnMainThread(nullptr, [f] { f->SetColor(clRed); });
    repainted = WaitUntil([&] { return ScreenPixel(d.get(), 30, 40) == 0xFF0000u; }, kWaitMs);
    SendReturn(d.get(), boxes[0]);
  });
  TX11MessageBoxes boxes;
  EXPECT_EQ(boxes.Show(u"The form behind me still paints.", u"In front", MB_OK), IDOK);
  helper.join();
  EXPECT_TRUE(found);
  EXPECT_TRUE(repainted) << "the form's new colour did not reach the screen while the box waited";
  EXPECT_EQ(boxClass, x.System().WindowClass());
}

TEST_P(X11MessageBox, BadUtf16InTextAndCaptionIsReplacedNotFatal) {
  const String caption = String(u"Bad ") + char16_t(0xD800) + u" caption";
  const String text = String(u"lone low ") + char16_t(0xDC00) + u", reversed " + char16_t(0xDC01) + char16_t(0xD801) +
                      u"\nend " + char16_t(0xD83D);
  AsyncBox box(dpy_, text, caption, MB_OK | MB_ICONWARNING);
  const std::string title = "Bad \xEF\xBF\xBD caption";
  const Window w = FindBox(title);
  ASSERT_NE(w, None);
  EXPECT_EQ(WindowProperty(dpy_, w, "_NET_WM_NAME"), title);
  int width = 0, height = 0;
  const std::vector<uint32_t> px = Grab(w, width, height);
  const TDialogLayout layout = ExpectedLayout(text, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(InkBands(px, width, layout.textRect, DialogColors::Background).size(), 2u);
  SendReturn(dpy_, w);
  ASSERT_TRUE(box.WaitAnswered());
  EXPECT_EQ(box.Result(), IDOK);
}

TEST_P(X11MessageBox, MessageBoxWShowsTheDialogOnceInstalled) {
  InstallX11MessageBoxes();
  std::atomic<int> result{0};
  std::thread worker([&] { result = MessageBoxW(nullptr, u"Installed.", u"Installed", MB_OKCANCEL); });
  std::vector<Window> found = WaitForWindows(dpy_, "Installed", 1, kWaitMs);
  for (Window w : found) SendCloseRequest(dpy_, w);
  if (found.empty()) {
    // Nothing to close: the box went elsewhere and the thread has already returned.
    WaitUntil([&] { return result.load() != 0; }, kWaitMs);
  }
  worker.join();
  SetMessageBoxBackend(gBoxes);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(result.load(), IDCANCEL);
}

// Standard error of this process into a file while it lives.
class CapturedStderr {
public:
  CapturedStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    int fd = mkstemp(path_);
    dup2(fd, 2);
    close(fd);
  }
  ~CapturedStderr() {
    Restore();
    unlink(path_);
  }
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::string Text() {
    Restore();
    std::string out;
    if (FILE* f = std::fopen(path_, "rb")) {
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
      std::fclose(f);
    }
    return out;
  }

private:
  char path_[64] = "/tmp/x11-messagebox-stderr-XXXXXX";
  int saved_ = -1;
};

TEST(X11MessageBoxFallback, WithoutADisplayOneLineOnStandardErrorAnswersOk) {
  const char* had = std::getenv("DISPLAY");
  const std::optional<std::string> previous = had ? std::optional<std::string>(had) : std::nullopt;
  unsetenv("DISPLAY");
  struct Case {
    String text, caption;
    unsigned type;
    std::string line;
  };
  const std::vector<Case> cases = {
      {u"Disk full.", u"Setup", MB_OKCANCEL | MB_ICONERROR, "[Setup] Disk full.\n"},
      {u"Ja / Nein?", u"Frage", MB_YESNO, "[Frage] Ja / Nein?\n"},
      {String(u"bad ") + char16_t(0xDFFF), String(u"cap") + char16_t(0xD800), MB_OK, "[cap\xEF\xBF\xBD] bad \xEF\xBF\xBD\n"},
  };
  for (const Case& c : cases) {
    CapturedStderr captured;
    TX11MessageBoxes boxes;
    EXPECT_EQ(boxes.Show(c.text, c.caption, c.type), IDOK);
    EXPECT_EQ(captured.Text(), c.line);
  }
  if (previous) setenv("DISPLAY", previous->c_str(), 1);
}

// Text breaking measured in code units, so every case's lines are known exactly.
TEST(X11MessageBoxLayout, TextBreaksAtLineEndsAndWrapsAtSpaces) {
  const TTextMeasure units = [](std::u16string_view s) { return static_cast<int>(s.size()); };
  struct Case {
    const char* name;
    String text;
    int width;
    size_t maxLines;
    std::vector<String> lines;
  };
  const std::vector<Case> cases = {
      {"fits", u"abc def", 10, 100, {u"abc def"}},
      {"wraps at the last space that fits", u"abc def ghi", 7, 100, {u"abc def", u"ghi"}},
      {"line feeds", u"a\nb", 10, 100, {u"a", u"b"}},
      {"CR LF is one break", u"a\r\nb", 10, 100, {u"a", u"b"}},
      {"a lone CR breaks", u"a\rb", 10, 100, {u"a", u"b"}},
      {"an empty line stays", u"a\n\nb", 10, 100, {u"a", u"", u"b"}},
      {"a final break makes an empty line", u"x\n", 10, 100, {u"x", u""}},
      {"empty text is one empty line", u"", 10, 100, {u""}},
      {"the spaces of a break go", u"ab    cd", 3, 100, {u"ab", u"cd"}},
      {"indentation of a first line stays", u"  ab", 10, 100, {u"  ab"}},
      {"a long word is cut", u"abcdefghij", 4, 100, {u"abcd", u"efgh", u"ij"}},
      {"a long word after a short one", u"a bcdefg", 4, 100, {u"a", u"bcde", u"fg"}},
      {"tabs become spaces", u"a\tb", 10, 100, {u"a    b"}},
      {"too many lines end in an ellipsis", u"a b c d e", 3, 2, {u"a b", u"c\u2026"}},
      {"exactly enough lines: no ellipsis", u"a\nb", 3, 2, {u"a", u"b"}},
      {"no lines at all", u"a", 3, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WrapDialogText(c.text, c.width, units, c.maxLines), c.lines);
  }
}

TEST(X11MessageBoxLayout, CutsNeverSplitASurrogatePairAndBadUnitsPassThrough) {
  const TTextMeasure units = [](std::u16string_view s) { return static_cast<int>(s.size()); };
  // A run of emoji (pairs) with single units between, cut at every width.
  String text;
  for (int i = 0; i < 12; ++i) text += (i % 3 == 0) ? String(u"x") : String(u"\U0001F600");
  for (int width = 1; width <= 7; ++width) {
    SCOPED_TRACE(width);
    const std::vector<String> lines = WrapDialogText(text, width, units);
    String joined;
    for (const String& line : lines) {
      ASSERT_FALSE(line.empty());
      EXPECT_FALSE(line.back() >= 0xD800 && line.back() <= 0xDBFF) << "line ends inside a pair";
      EXPECT_FALSE(line.front() >= 0xDC00 && line.front() <= 0xDFFF) << "line starts inside a pair";
      joined += line;
    }
    EXPECT_EQ(joined, text);
  }
  // Lone surrogates are text like any other here; painting replaces them.
  const String bad = String(u"a") + char16_t(0xDC00) + char16_t(0xD800) + u" b";
  EXPECT_EQ(WrapDialogText(bad, 10, units), std::vector<String>{bad});
}

TEST(X11MessageBoxLayout, ButtonsAndTheWayOutFollowTheFlags) {
  struct Case {
    unsigned type;
    std::vector<int> results;
    int cancel;
  };
  const std::vector<Case> cases = {
      {MB_OK, {IDOK}, IDOK},
      {MB_OK | MB_ICONERROR, {IDOK}, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, 0},
      {0x3 /* Yes, No, Cancel */, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
      {0xF /* unknown */, {IDOK}, IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<int> results;
    for (const TDialogButton& b : DialogButtons(c.type)) {
      EXPECT_FALSE(b.caption.empty());
      results.push_back(b.result);
    }
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(DialogCancelResult(c.type), c.cancel);
  }
  EXPECT_EQ(DialogIcon(MB_OKCANCEL | MB_ICONWARNING), TDialogIcon::Warning);
  EXPECT_EQ(DialogIcon(MB_ICONINFORMATION), TDialogIcon::Information);
  EXPECT_EQ(DialogIcon(MB_YESNO), TDialogIcon::NoIcon);
}

TEST(X11MessageBoxLayout, AHugeTextStaysInsideTheWorkArea) {
  String text;
  for (int i = 0; i < 5000; ++i) text += u"line " + Utf8ToString(std::to_string(i)) + u"\n";
  text += String(20000, u'w');  // and one word no line holds
  TPixelBuffer scratch(1, 1);
  TCanvas canvas(&scratch);
  SetDialogFont(canvas);
  const TDialogLayout l = LayoutMessageDialog(text, MB_YESNO | MB_ICONERROR, canvas, 800, 600);
  EXPECT_LE(l.width, 800);
  EXPECT_LE(l.height, 600);
  ASSERT_FALSE(l.lines.empty());
  EXPECT_LT(l.lines.size(), 5000u);
  EXPECT_EQ(l.lines.back().back(), u'\u2026');
  EXPECT_LE(l.textRect.Bottom, l.buttonStrip.Top);
  EXPECT_GE(l.textRect.Left, l.iconRect.Right);
  EXPECT_LE(l.textRect.Right, l.width);
  // Buttons inside the strip, in order, not overlapping, the last at the right margin.
  ASSERT_EQ(l.buttonRects.size(), 2u);
  EXPECT_LE(l.buttonRects[0].Right, l.buttonRects[1].Left);
  EXPECT_GE(l.buttonRects[0].Top, l.buttonStrip.Top);
  EXPECT_LE(l.buttonRects[1].Bottom, l.height);
  EXPECT_LT(l.buttonRects[1].Right, l.width);
  EXPECT_GT(l.buttonRects[1].Right, l.width - 20);

  // A word longer than any line is cut to lines no wider than the text block.
  const TDialogLayout word = LayoutMessageDialog(String(3000, u'w'), MB_OK, canvas, 800, 600);
  EXPECT_GT(word.lines.size(), 3u);
  for (const String& line : word.lines) EXPECT_LE(canvas.TextExtent(line).cx, word.textRect.Width());
}

}  // namespace
