/*
 * Checks how TPicture takes over a graphic from another picture or from a loose graphic, and how
 * it reports that through OnChange. The tests build small images in memory, pass them in through
 * SetGraphic and the Assign overloads, then read back the class, size and pixels of the graphic
 * the picture holds.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/PngImage.h"

namespace {
struct ChangeLog {
  std::vector<TObject*> senders;
  void Watch(TPicture& p) {
    p.OnChange = [this](TObject* s) { senders.push_back(s); };
  }
};
}  // namespace

TEST(Picture, EveryChangeIsReportedWithThePictureAsSender) {
  TPicture picture, other;
  ChangeLog log;
  log.Watch(picture);
  TPngImage png;
  png.CreateBlank(COLOR_RGB, 8, 3, 2);
  // other is not watched, so this call adds nothing to the five entries expected below.
  other.SetGraphic(&png);

  picture.Assign(&other);
  picture.SetGraphic(&png);
  picture.Assign(static_cast<const TGraphic*>(&png));
  picture.Assign(static_cast<const TPicture*>(nullptr));
  picture.Assign(nullptr);
  EXPECT_EQ(picture.Graphic(), nullptr);
  ASSERT_EQ(log.senders.size(), 5u);
  for (TObject* s : log.senders) EXPECT_EQ(s, &picture);
}

TEST(Picture, AssignCopiesTheGraphicOfItsClass) {
  TPngImage png;
  png.CreateBlank(COLOR_RGBALPHA, 8, 3, 2);
  png.AlphaScanline(1)[2] = 99;
  TPicture source, picture;
  source.SetGraphic(&png);
  picture.Assign(&source);
  auto* copy = dynamic_cast<TPngImage*>(picture.Graphic());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source.Graphic());
  EXPECT_EQ(picture.Width(), 3);
  EXPECT_EQ(picture.Height(), 2);
  // Both the original image and the source picture's own graphic are changed; the copy still
  // reading 99 shows that it shares pixels with neither.
  png.AlphaScanline(1)[2] = 1;
  static_cast<TPngImage*>(source.Graphic())->AlphaScanline(1)[2] = 2;
  EXPECT_EQ(copy->AlphaScanline(1)[2], 99);

  TBitmap bmp;
  bmp.SetSize(4, 4);
  picture.Assign(static_cast<const TGraphic*>(&bmp));
  EXPECT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr);
}

TEST(Picture, AssigningAnEmptyPictureLeavesItEmpty) {
  TPngImage png;
  png.CreateBlank(COLOR_RGB, 8, 3, 2);
  TPicture picture, empty;
  picture.SetGraphic(&png);
  picture.Assign(&empty);
  EXPECT_EQ(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Width(), 0);

  // An image without pixels still counts as a graphic: the picture then holds a non-null object
  // whose Empty() is true.
  TPngImage blank;
  picture.Assign(static_cast<const TGraphic*>(&blank));
  EXPECT_TRUE(picture.Graphic()->Empty());
  picture.Assign(&picture);  // itself: nothing lost
  EXPECT_NE(picture.Graphic(), nullptr);
}
