// Forms on the window system without a display: how the application makes them, where they are
// shown, how pointer presses are routed by the hit test, and the window functions.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/classes/MainThread.h"
#include "platform/forms/Application.h"
#include "platform/forms/HeadlessWindowSystem.h"
#include "platform/forms/Panel.h"
#include "platform/forms/WinApi.h"
#include "platform/graphics/Bitmap.h"
#include "support/TestMain.h"

namespace {

// A form that records its messages and answers the hit test as told.
class TProbeForm : public TForm {
public:
  // The form is 300 by 200, a size the tests below reuse in their arithmetic. The button covers
  // (10,10) to (60,30) in client coordinates, so a press at (20,15) lands on it.
  explicit TProbeForm(TComponent* owner) : TForm(owner) {
    SetBounds(0, 0, 300, 200);
    Button = new TPanel(this);
    Button->SetParent(this);
    Button->SetBounds(10, 10, 50, 20);
    Button->OnClick = [this](TObject*) { ++Clicks; };
  }
  void Dispatch(TMessage& m) override {
    // Recorded before anything is handled, so a hit test answered here appears in the list as
    // well. Messages is initialised before the constructor body runs, which matters because
    // SetBounds there may already dispatch.
    Messages.push_back(m.Msg);
    if (m.Msg == WM_NCHITTEST) {
      const TWMNCHitTest hit = AsHitTest(m);
      LastHit = {hit.XPos, hit.YPos};
      // An answer of zero or more skips the inherited handling altogether. Zero has to count as an
      // answer because HTNOWHERE is 0, hence -1 for "none".
      if (HitAnswer >= 0) {
        m.Result = HitAnswer;
        return;
      }
    }
    TForm::Dispatch(m);
  }
  int Moves() const {
    int n = 0;
    // The comparison adds 1 for each WM_MOVE and 0 for any other message.
    for (unsigned msg : Messages) n += msg == WM_MOVE;
    return n;
  }
  // The cast is unchecked, so it holds only while the form's peer comes from the headless window
  // system.
  THeadlessPeer& HeadlessPeer() { return *static_cast<THeadlessPeer*>(Peer()); }

  TPanel* Button;
  std::vector<unsigned> Messages;
  LRESULT HitAnswer = -1;  // -1: the default handling
  TPoint LastHit;
  int Clicks = 0;
};

// A form whose constructor and creation handler note what they saw of the global.
class TOrderForm;
// Declared ahead of the class body because the constructor compares it with this.
TOrderForm* gOrderForm = nullptr;
class TOrderForm : public TProbeForm {
public:
  explicit TOrderForm(TComponent* owner) : TProbeForm(owner) {
    // Read while the constructor is still running, so it is true only if CreateForm stored the
    // pointer before the constructor body began.
    GlobalWasThis = gOrderForm == this;
    SetPosition(poScreenCenter);
    SetVisible(true);
    OnCreate = [this](TObject*) {
      // Constructed is set by the constructor's last statement. A handler called from inside the
      // constructor, for instance by SetVisible, would therefore note false here.
      CreatedAfterConstructor = Constructed;
      if (FailInCreate) throw Exception(u"no such picture");
    };
    Constructed = true;
  }
  // Static because CreateForm makes the object itself: a test has no instance on which to set the
  // flag beforehand. SetUp puts it back to false for the next test.
  static inline bool FailInCreate = false;
  bool GlobalWasThis = false;
  bool Constructed = false;
  bool CreatedAfterConstructor = false;
};

// The application and the recorded message boxes are shared by all tests in the process. Boxes are
// cleared before each test, while forms made through CreateForm and the taskbar setting are undone
// after it, so that a later test can get a main form of its own.
class FormTest : public ::testing::Test {
protected:
  void SetUp() override {
    gBoxes->Clear();
    TOrderForm::FailInCreate = false;
  }
  void TearDown() override {
    Application->DestroyForms();
    Application->SetMainFormOnTaskBar(false);
  }
};

TEST_F(FormTest, CreateFormNamesTheFormFirstRunsOnCreateAfterItsConstructorAndShowsItCentred) {
  Application->CreateForm(gOrderForm);
  ASSERT_NE(gOrderForm, nullptr);
  EXPECT_TRUE(gOrderForm->GlobalWasThis);
  EXPECT_TRUE(gOrderForm->CreatedAfterConstructor);
  EXPECT_EQ(Application->MainForm(), gOrderForm);
  THeadlessPeer& peer = gOrderForm->HeadlessPeer();
  EXPECT_TRUE(peer.Shown);
  const TRect area = THeadlessWindowSystem::ScreenWorkArea;
  // Half of the space left over goes to each side. In a work area 1000 wide, a form 300 wide would
  // start 350 from the left edge.
  EXPECT_EQ(gOrderForm->Left(), area.Left + (area.Width() - 300) / 2);
  EXPECT_EQ(gOrderForm->Top(), area.Top + (area.Height() - 200) / 2);
  EXPECT_EQ(peer.Bounds, gOrderForm->BoundsRect());
  // Centring is a move like any other.
  EXPECT_EQ(gOrderForm->Moves(), 1);
}

TEST_F(FormTest, AnExceptionInOnCreateIsShownAndTheFormIsStillMadeAndShown) {
  TOrderForm::FailInCreate = true;
  Application->CreateForm(gOrderForm);
  ASSERT_NE(gOrderForm, nullptr);
  // Asserted rather than expected, since the next line indexes the first box.
  ASSERT_EQ(gBoxes->Boxes().size(), 1u);
  EXPECT_EQ(gBoxes->Boxes()[0].text, u"no such picture");
  EXPECT_TRUE(gOrderForm->HeadlessPeer().Shown);
  EXPECT_EQ(Application->MainForm(), gOrderForm);
}

TEST_F(FormTest, WithTheMainFormOnTheTaskbarLaterFormsAreOwnedByIt) {
  // Set before either form is made, because ownership is looked at on the peers that CreateForm
  // leaves behind.
  Application->SetMainFormOnTaskBar(true);
  TProbeForm* first = nullptr;
  TProbeForm* second = nullptr;
  Application->CreateForm(first);
  Application->CreateForm(second);
  EXPECT_EQ(Application->MainForm(), first);
  EXPECT_EQ(first->HeadlessPeer().Owner, nullptr);
  EXPECT_EQ(second->HeadlessPeer().Owner, first->Peer());
  EXPECT_EQ(Application->MainFormHandle(), first->Handle());
}

TEST_F(FormTest, PressesFollowTheHitTest) {
  TProbeForm form(nullptr);
  form.SetBounds(100, 50, 300, 200);
  form.Show();
  THeadlessPeer& peer = form.HeadlessPeer();
  struct Case {
    LRESULT answer;
    bool enabled;
    int clicks;
    int movesBegun;
  } cases[] = {
      {-1, true, 1, 0},             // the default answer is the client area: the control is clicked
      {HTCAPTION, true, 0, 1},      // a caption starts a move and clicks nothing
      {HTNOWHERE, true, 0, 0},      // nowhere: nothing at all
      {-1, false, 0, 0},            // a disabled window takes no input
  };
  for (const Case& c : cases) {
    form.HitAnswer = c.answer;
    form.SetEnabled(c.enabled);
    // Both counters start from zero in each row, so a row's expectation does not depend on the
    // rows before it.
    form.Clicks = 0;
    peer.MovesBegun = 0;
    form.PeerPointerMove(20, 15);
    // The same point is given twice: (20,15) in the client area, and (120,65) on the screen, which
    // is the form's origin (100,50) added to it.
    form.PeerPointerPress(mbLeft, 20, 15, 120, 65);
    form.PeerPointerRelease(mbLeft, 20, 15);
    EXPECT_EQ(form.Clicks, c.clicks) << "answer " << c.answer << " enabled " << c.enabled;
    EXPECT_EQ(peer.MovesBegun, c.movesBegun) << "answer " << c.answer;
  }
  // The last row left the form disabled, and a disabled form would not start the move checked
  // below.
  form.SetEnabled(true);
  form.HitAnswer = HTCAPTION;
  // 70000 - 65536 is 4464, which fits a signed 16-bit half. The -5 is the telling value: read back
  // as unsigned it would be 65531.
  form.PeerPointerPress(mbLeft, 20, 15, -5, 70000 - 65536);
  // Screen coordinates travel as signed 16-bit halves.
  EXPECT_EQ(form.LastHit, (TPoint{-5, 70000 - 65536}));
  EXPECT_EQ(peer.MoveStart, (TPoint{-5, 70000 - 65536}));
}

TEST_F(FormTest, AMoveIsReportedOnceWhereverItComesFrom) {
  TProbeForm form(nullptr);
  form.Show();
  // Drops what showing the form recorded, so the counts below start at zero.
  form.Messages.clear();
  // The window system reporting the place the form already has is no move.
  form.PeerMoved(form.Left(), form.Top());
  EXPECT_EQ(form.Moves(), 0);
  form.PeerMoved(form.Left() + 7, form.Top() + 3);
  EXPECT_EQ(form.Moves(), 1);
  // A move asked for by the program is reported at once, and its echo is not reported again.
  const int raises = form.HeadlessPeer().Raises;
  // SWP_NOSIZE makes the call ignore the two zeros given as size. The form stays 300 by 200, which
  // puts its right edge at 40 + 300 = 340 and its bottom at 60 + 200 = 260.
  ASSERT_TRUE(SetWindowPos(form.Handle(), HWND_TOP, 40, 60, 0, 0, SWP_NOSIZE));
  EXPECT_EQ(form.Moves(), 2);
  EXPECT_EQ(form.HeadlessPeer().Raises, raises + 1);
  form.PeerMoved(40, 60);
  EXPECT_EQ(form.Moves(), 2);
  RECT r;
  ASSERT_TRUE(GetWindowRect(form.Handle(), &r));
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.right, 340);
  EXPECT_EQ(r.bottom, 260);
  EXPECT_EQ(form.Width(), 300);
}

TEST_F(FormTest, WindowFunctionsRefuseHandlesOfNoForm) {
  // The address of a plain int stands for a handle that never belonged to a form.
  int notAForm = 0;
  RECT r;
  EXPECT_FALSE(GetWindowRect(&notAForm, &r));
  EXPECT_FALSE(SetWindowPos(&notAForm, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE));
  EXPECT_EQ(SetWindowRgn(&notAForm, nullptr, true), 0);
  HWND freed = nullptr;
  {
    TProbeForm gone(nullptr);
    freed = gone.Handle();
    // The same value is accepted while the form lives, so the refusal after the block is due to
    // the form's destruction.
    EXPECT_TRUE(GetWindowRect(freed, &r));
  }
  EXPECT_FALSE(GetWindowRect(freed, &r));
  EXPECT_EQ(GetWindowLongW(nullptr, GWL_EXSTYLE), 0);
}

TEST_F(FormTest, ALayeredWindowTakesThePixelsAndSizeOfItsSource) {
  TProbeForm form(nullptr);
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(4, 3);
  // Four bytes per pixel in the order blue, green, red, alpha: 2 * 4 is the start of pixel 2 in
  // row 1, + 3 its alpha and + 2 its red.
  bitmap.ScanLine(1)[2 * 4 + 3] = 128;  // one half-transparent pixel
  bitmap.ScanLine(1)[2 * 4 + 2] = 100;
  SIZE size{4, 3};
  POINT origin{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // Not layered yet: refused.
  EXPECT_FALSE(UpdateLayeredWindow(form.Handle(), nullptr, nullptr, &size, bitmap.Canvas(), &origin, 0, &blend,
                                   ULW_ALPHA));
  // The old style is read and extended, so the other bits are kept.
  SetWindowLongW(form.Handle(), GWL_EXSTYLE, GetWindowLongW(form.Handle(), GWL_EXSTYLE) | WS_EX_LAYERED);
  ASSERT_TRUE(UpdateLayeredWindow(form.Handle(), nullptr, nullptr, &size, bitmap.Canvas(), &origin, 0, &blend,
                                  ULW_ALPHA));
  THeadlessPeer& peer = form.HeadlessPeer();
  ASSERT_TRUE(peer.Layered);
  EXPECT_EQ(form.Width(), 4);
  EXPECT_EQ(form.Height(), 3);
  // Alpha 128 is 0x80 and red 100 is 0x64. The red arrives unscaled, as the source is taken to
  // hold colours already multiplied by alpha.
  EXPECT_EQ(peer.Layer.Pixel(2, 1), 0x80640000u);
  // A source smaller than the size asked for is refused.
  SIZE tooBig{5, 3};
  EXPECT_FALSE(UpdateLayeredWindow(form.Handle(), nullptr, nullptr, &tooBig, bitmap.Canvas(), &origin, 0, &blend,
                                   ULW_ALPHA));
}

TEST_F(FormTest, TheWindowOwnsARegionItWasGiven) {
  TProbeForm form(nullptr);
  HRGN region = CreateRectRgn(0, 0, 10, 10);
  HRGN other = CreateRectRgn(20, 0, 30, 5);
  ASSERT_EQ(CombineRgn(region, region, other, RGN_OR), COMPLEXREGION);
  // The combined region holds its own copy of the area, so the second one can go at once.
  DeleteObject(other);
  ASSERT_NE(SetWindowRgn(form.Handle(), region, true), 0);
  THeadlessPeer& peer = form.HeadlessPeer();
  EXPECT_TRUE(peer.ShapeSet);
  // The union is cut into horizontal bands, top to bottom and left to right within a band. Rows 0
  // to 4 hold both rectangles, rows 5 to 9 only what remains of the first.
  EXPECT_EQ(peer.Shape, (std::vector<TRect>{{0, 0, 10, 5}, {20, 0, 30, 5}, {0, 5, 10, 10}}));
  // The handle was taken over and freed by the window.
  EXPECT_FALSE(DeleteObject(region));
  ASSERT_NE(SetWindowRgn(form.Handle(), nullptr, true), 0);
  EXPECT_FALSE(peer.ShapeSet);
}

TEST_F(FormTest, RunServesTheQueueUntilTheMainFormCloses) {
  TProbeForm* main = nullptr;
  Application->CreateForm(main);
  main->Show();
  bool served = false;
  // The jobs are handed over from a second thread and run by Run on this one. The second job
  // closes the main form, which is what ends Run; without it the test would hang.
  std::thread worker([&] {
    SynchronizeOnMainThread(nullptr, [&] { served = true; });
    QueueOnMainThread(nullptr, [&] { main->Close(); });
  });
  Application->Run();
  worker.join();
  EXPECT_TRUE(served);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(main->HeadlessPeer().Shown);
}

TEST_F(FormTest, ACloseRequestFromASignalClosesTheMainForm) {
  TProbeForm* main = nullptr;
  Application->CreateForm(main);
  // The request can arrive before Run has begun or while it is waiting, depending on how the
  // threads are scheduled. The loop has to end in both cases.
  std::thread asker([] { Application->RequestClose(); });
  Application->Run();
  asker.join();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(main->Visible());
}

}  // namespace
