// Frame strips of the image button: decoding a strip into frames and playing them on the timer.

#include <cstdint>

#include "controls/ImgBtn.h"
#include "platform/graphics/PngImage.h"
#include "platform/os/MessageBox.h"
#include "platform/rtl/Convert.h"

void TImgBtn::preprocess(TPicture* pic, TFrames& frames) {
  frames.clear();
  if (!pic) return;
  const int W = Width(), H = Height();
  // A picture of the button's own size is a plain picture, whatever FramesCount says.
  if (pic->Width() == W && pic->Height() == H) return;
  const auto* strip = dynamic_cast<const TPngImage*>(pic->Graphic());
  if (!strip) return;

  // 64-bit, so that a huge FramesCount cannot wrap round to the strip's height and make the
  // decoding read past the strip.
  const uint64_t stripHeight = static_cast<uint64_t>(H) * FramesCount;
  if (strip->Width() != W || static_cast<uint64_t>(strip->Height()) != stripHeight) {
    MessageBoxW(nullptr, u"Wymiarowości się nie zgadzają w \"" + Name() + u"\".",
                IntToStr(strip->Width()) + u"x" + IntToStr(strip->Height()) + u"; " + IntToStr(W) + u"x" +
                    IntToStr(static_cast<int64_t>(stripHeight)),
                MB_OK);
    return;
  }

  // Frame 0 is the top band with its alpha; every later frame inherits that alpha.
  TPngImage first;
  first.Assign(strip);
  first.Resize(W, H);
  frames.push_back(std::make_unique<TPicture>());
  frames.back()->Assign(&first);

  // Band i holds the byte-wise XOR of frames i - 1 and i, colour only.
  for (unsigned i = 1; i < FramesCount; ++i) {
    TPngImage frame;
    frame.Assign(frames.back()->Graphic());
    for (int y = 0; y < H; ++y) {
      uint8_t* row = frame.Scanline(y);
      const uint8_t* band = strip->Scanline(static_cast<int>(i * static_cast<unsigned>(H)) + y);
      for (int b = 0; b < W * 3; ++b) row[b] ^= band[b];
    }
    frames.push_back(std::make_unique<TPicture>());
    frames.back()->Assign(&frame);
  }
}

void TImgBtn::OnTimer(TObject*) {
  if (!FPrepared) {
    FPrepared = true;
    preprocess(OverPict, FOverFrames);
    preprocess(DownPict, FDownFrames);
    preprocess(UpPict, FUpFrames);
    preprocess(DisPict, FDisFrames);
  }
  switch (FState) {
    case 0: show(current(DisPict, FDisFrames)); break;
    case 1: show(current(DownPict, FDownFrames)); break;
    case 2: show(current(OverPict, FOverFrames)); break;
    default: show(current(UpPict, FUpFrames)); break;
  }
  FFrame = (FFrame + 1) % FramesCount;
}
