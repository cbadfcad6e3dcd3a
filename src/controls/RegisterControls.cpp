/*
 * Connects the layout loader to the launcher's two controls. Each class is registered with a
 * function that creates it, a writer that applies one property, and the name of its base class. A
 * writer checks the instance's type, matches the property's name and passes the value to a setter
 * or reads a picture in place. It returns false, with nothing changed, for another class or a name
 * it does not know.
 */
#include "controls/RegisterControls.h"

#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "platform/forms/ClassRegistry.h"

namespace {

// A direction added to the enum needs an entry here before a layout can name it.
constexpr TLayoutIdent kDirections[] = {{"pdLeftToRight", pdLeftToRight},
                                        {"pdRightToLeft", pdRightToLeft},
                                        {"pdBottomToTop", pdBottomToTop},
                                        {"pdTopToBottom", pdTopToBottom}};

// The button's own properties; Picture, AutoSize, Enabled and the events are its bases'.
bool writeImgBtn(TComponent* instance, const TLayoutProperty& p) {
  auto* b = dynamic_cast<TImgBtn*>(instance);
  if (!b) return false;
  const std::string_view n = p.Name();
  // The looks need no setter: a change to one fires its OnChange, which rebuilds its frames.
  if (n == "FramesCount")
    b->SetFramesCount(p.AsUnsigned());
  else if (n == "Interval")
    b->SetInterval(p.AsUnsigned());
  else if (n == "OverPict")
    p.ReadPicture(*b->OverPict);
  else if (n == "DownPict")
    p.ReadPicture(*b->DownPict);
  else if (n == "UpPict")
    p.ReadPicture(*b->UpPict);
  else if (n == "DisPict")
    p.ReadPicture(*b->DisPict);
  else
    return false;
  return true;
}

bool writeProgressBar(TComponent* instance, const TLayoutProperty& p) {
  auto* b = dynamic_cast<TALProgressBar*>(instance);
  if (!b) return false;
  const std::string_view n = p.Name();
  TPngImage* picture = n == "Background" ? b->Background
                       : n == "Bar"      ? b->Bar
                       : n == "Peak"     ? b->Peak
                       : n == "Decoration" ? b->Decoration
                                           : nullptr;
  if (picture) {
    // Straight into the bar's own picture, as the stream reads object properties.
    p.ReadPng(*picture);
    // Reading in place bypasses the setters and their repaint, so one is requested here. The
    // control's size is not taken from a background read this way.
    b->Invalidate();
  } else if (n == "Direction") {
    b->SetProgressDirection(static_cast<TProgressDirection>(p.AsIdent(kDirections)));
  } else if (n == "DecorationOffsetX") {
    b->SetDecorX(p.AsInteger(kLayoutCoordMin, kLayoutCoordMax));
  } else if (n == "DecorationOffsetY") {
    b->SetDecorY(p.AsInteger(kLayoutCoordMin, kLayoutCoordMax));
  } else if (n == "PeakOffsetX") {
    b->SetPeakX(p.AsInteger(kLayoutCoordMin, kLayoutCoordMax));
  } else if (n == "PeakOffsetY") {
    b->SetPeakY(p.AsInteger(kLayoutCoordMin, kLayoutCoordMax));
  } else if (n == "Min") {
    // The range and position take any 64-bit value, in any order, since painting copes with every
    // combination.
    b->SetMin(p.AsInt64());
  } else if (n == "Max") {
    b->SetMax(p.AsInt64());
  } else if (n == "Position") {
    b->SetPosition(p.AsInt64());
  } else {
    return false;
  }
  return true;
}

}  // namespace

void RegisterControlClasses() {
  // The last argument follows the C++ inheritance, so it must change along with the class's base.
  RegisterComponentClass(u"TImgBtn", CreateComponentOf<TImgBtn>, writeImgBtn, u"TImage");
  RegisterComponentClass(u"TALProgressBar", CreateComponentOf<TALProgressBar>, writeProgressBar, u"TGraphicControl");
}
