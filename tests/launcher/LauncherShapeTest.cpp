// The working window's region and drag areas, the hit tests of both windows, and the moves that
// keep them together, on the headless window system.

#include <gtest/gtest.h>

#include <cmath>

#include "LauncherFixture.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "platform/graphics/Bitmap.h"
#include "platform/forms/HeadlessWindowSystem.h"
#include "platform/forms/Label.h"
#include "platform/forms/Panel.h"
#include "platform/forms/WinApi.h"

namespace {

using LauncherShape = LauncherWindow;

THeadlessPeer& PeerOf(TMainForm& form) { return *static_cast<THeadlessPeer*>(form.Peer()); }

bool InShape(const THeadlessPeer& peer, int x, int y) {
  for (const TRect& r : peer.Shape)
    if (r.Contains({x, y})) return true;
  return false;
}

TEST_F(LauncherShape, RegionIsTheVisibleControlsLessTransparentButtonPixels) {
  TMainForm& form = MakeForm();
  // A later control over the start button's top-left corner puts that corner back.
  form.lblStatus->SetBounds(575, 469, 6, 4);
  form.ApplyLanguage(u"");
  MainFormInternals::MakeRegion(form);
  const THeadlessPeer& peer = PeerOf(form);
  ASSERT_TRUE(peer.ShapeSet);

  // Opaque pictures: the whole rectangle.
  for (const TControl* c : {static_cast<TControl*>(form.CloseBtn), static_cast<TControl*>(form.WebsiteBtn),
                            static_cast<TControl*>(form.total_progress), static_cast<TControl*>(form.speedStatus)})
    for (int y = c->Top(); y < c->Top() + c->Height(); ++y)
      for (int x = c->Left(); x < c->Left() + c->Width(); ++x) ASSERT_TRUE(InShape(peer, x, y)) << x << "," << y;

  // The start button less exactly the fully transparent pixels of its disabled picture, except where
  // the moved label lies.
  const auto* picture = dynamic_cast<const TPngImage*>(form.StartBtn->Picture()->Graphic());
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(picture->AlphaScanline(0), nullptr);
  int cut = 0;
  for (int y = 0; y < picture->Height(); ++y)
    for (int x = 0; x < picture->Width(); ++x) {
      const bool underLabel = x < 6 && y < 4;
      const bool transparent = picture->AlphaScanline(y)[x] == 0;
      cut += transparent && !underLabel;
      ASSERT_EQ(InShape(peer, 575 + x, 469 + y), !transparent || underLabel) << x << "," << y;
    }
  EXPECT_GT(cut, 100);  // the button is not a rectangle
  EXPECT_EQ(picture->AlphaScanline(0)[0], 0);  // so the label did put a cut pixel back

  // The background, hidden controls and the scene are not part of it; Panel1 seeds it off-window.
  EXPECT_FALSE(InShape(peer, 40, 40));
  EXPECT_FALSE(InShape(peer, 450, 300));
  EXPECT_FALSE(InShape(peer, form.ForumBtn->Left() + 2, form.ForumBtn->Top() + 2));
  EXPECT_TRUE(InShape(peer, form.Panel1->Left(), form.Panel1->Top()));
}

// The background window: the pack's picture with each colour sample scaled by its alpha, rounded
// to the nearest value, as the window's layer; no controls left, no shortcut asked for here.
TEST_F(LauncherShape, BackgroundWindowShowsThePackPicturePremultiplied) {
  ReplaceSettings({u"", u"http://127.0.0.1:9/", u"Drakmoor", u"1", u"0", u"system\\game.bin"});
  TMainForm& form = MakeForm();
  MainForm = &form;
  form.FormCreate(&form);
  EXPECT_EQ(form.ControlCount(), 0);
  EXPECT_NE(GetWindowLongW(&form, GWL_EXSTYLE) & WS_EX_LAYERED, 0);

  TPngImage picture;
  MainFormInternals::Pack(form).GetImage(-1, &picture);
  const THeadlessPeer& peer = PeerOf(form);
  ASSERT_TRUE(peer.Layered);
  ASSERT_EQ(peer.Layer.Width(), picture.Width());
  ASSERT_EQ(peer.Layer.Height(), picture.Height());
  EXPECT_EQ(form.Width(), picture.Width());
  int soft = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const int a = picture.AlphaScanline(y)[x];
      const std::uint8_t* bgr = picture.Scanline(y) + 3 * x;
      auto scaled = [a](int c) { return static_cast<std::uint32_t>(std::lround(c * a / 255.0)); };
      const std::uint32_t expected = static_cast<std::uint32_t>(a) << 24 | scaled(bgr[2]) << 16 |
                                     scaled(bgr[1]) << 8 | scaled(bgr[0]);
      ASSERT_EQ(peer.Layer.Pixel(x, y), expected) << x << "," << y;
      soft += a > 0 && a < 255;
    }
  EXPECT_GT(soft, 1000);  // the soft edges, where rounding shows
}

struct HitCase {
  const char* where;
  bool onWorkingWindow;
  int x, y;  // client coordinates
  LRESULT result;
  bool dragHit;
};

TEST_F(LauncherShape, HitTestDragsByTheMaskAndClicksElsewhere) {
  TMainForm& back = MakeForm();
  TMainForm& front = MakeForm();
  MainForm = &back;
  MainFormFG = &front;
  back.SetBounds(120, 80, 900, 645);
  front.SetBounds(120, 80, 900, 645);
  MainFormInternals::MakeHitMask(front);
  EXPECT_EQ(MainFormInternals::HitMask(back).Width(), 0);  // only the working window has one

  const HitCase cases[] = {
      {"total bar", true, 100, 490, HTCAPTION, true},
      {"status line", true, 300, 515, HTCAPTION, true},
      {"amount line", true, 559, 480, HTCAPTION, true},
      {"close button", true, 758, 167, HTCLIENT, false},
      {"start button", true, 680, 495, HTCLIENT, false},
      {"background", true, 40, 40, HTCLIENT, false},
      {"background window", false, 40, 40, HTCAPTION, false},
      {"background window over the bar", false, 100, 490, HTCAPTION, false},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(c.where);
    dragHit = !c.dragHit;
    TMessage m{WM_NCHITTEST, 0, MakeHitTestLParam(120 + c.x, 80 + c.y), 0};
    (c.onWorkingWindow ? front : back).Dispatch(m);
    EXPECT_EQ(m.Result, c.result);
    EXPECT_EQ(dragHit, c.dragHit);
  }

  // A disabled window answers nothing and leaves the flag alone.
  front.SetEnabled(false);
  dragHit = true;
  TMessage m{WM_NCHITTEST, 0, MakeHitTestLParam(120 + 758, 80 + 167), 0};
  front.Dispatch(m);
  EXPECT_EQ(m.Result, HTNOWHERE);
  EXPECT_TRUE(dragHit);
}

TEST_F(LauncherShape, MovesCarryThePartnerAlong) {
  TMainForm& back = MakeForm();
  MainForm = &back;
  back.Handle();
  back.SetBounds(100, 100, 900, 645);  // no working window yet: nothing to carry
  TMainForm& front = MakeForm();
  MainFormFG = &front;
  front.Handle();
  front.SetBounds(100, 100, 900, 645);
  const int raisesBefore = PeerOf(front).Raises;

  // The background window dragged: the working window follows and is raised.
  back.SetBounds(300, 200, 900, 645);
  EXPECT_EQ(front.Left(), 300);
  EXPECT_EQ(front.Top(), 200);
  EXPECT_GT(PeerOf(front).Raises, raisesBefore);

  // The working window dragged by a drag area: the background follows.
  dragHit = true;
  front.SetBounds(50, 60, 900, 645);
  EXPECT_EQ(back.Left(), 50);
  EXPECT_EQ(back.Top(), 60);

  // A move of the working window that no drag started leaves the background where it is.
  dragHit = false;
  front.SetBounds(10, 20, 900, 645);
  EXPECT_EQ(back.Left(), 50);
  EXPECT_EQ(back.Top(), 60);

  // A disabled working window carries nothing.
  front.SetEnabled(false);
  dragHit = true;
  front.SetBounds(400, 400, 900, 645);
  EXPECT_EQ(back.Left(), 50);
  EXPECT_EQ(front.Width(), 900);  // the partner keeps its size
}

}  // namespace
