/*
 * Applies layout properties to forms and controls, and lists the classes a layout can refer to.
 * Each writer checks the instance's type, matches the property name and converts the value through
 * the property's typed readers before calling the ordinary setter. A writer returns true for a
 * name it takes and false for one it does not know, which leaves the name to the class given as
 * Base in the table. Subclass writers therefore hold only what their class adds or treats
 * differently.
 */
#include "platform/forms/FormsClasses.h"

#include "platform/forms/Form.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/Panel.h"

namespace {

// These tables pair the identifiers written in layouts with the enum values, so the enums can be
// reordered without touching layouts. An enumerator added later can be read from a layout only
// once it has a row here. Font styles are read as a set, the other tables as a single identifier.
constexpr TLayoutIdent kFontStyles[] = {
    {"fsBold", fsBold}, {"fsItalic", fsItalic}, {"fsUnderline", fsUnderline}, {"fsStrikeOut", fsStrikeOut}};
constexpr TLayoutIdent kFontQualities[] = {
    {"fqDefault", fqDefault},       {"fqDraft", fqDraft},       {"fqProof", fqProof},
    {"fqNonAntialiased", fqNonAntialiased}, {"fqAntialiased", fqAntialiased}, {"fqClearType", fqClearType},
    {"fqClearTypeNatural", fqClearTypeNatural}};
// The form itself only distinguishes bsNone from the rest, which decides whether the window is
// decorated.
constexpr TLayoutIdent kBorderStyles[] = {{"bsNone", bsNone},         {"bsSingle", bsSingle},
                                          {"bsSizeable", bsSizeable}, {"bsDialog", bsDialog},
                                          {"bsToolWindow", bsToolWindow}, {"bsSizeToolWin", bsSizeToolWin}};
// The four centre values move the form on its first show; the others leave it at its recorded
// bounds.
constexpr TLayoutIdent kPositions[] = {
    {"poDesigned", poDesigned},         {"poDefault", poDefault},           {"poDefaultPosOnly", poDefaultPosOnly},
    {"poDefaultSizeOnly", poDefaultSizeOnly}, {"poScreenCenter", poScreenCenter}, {"poDesktopCenter", poDesktopCenter},
    {"poMainFormCenter", poMainFormCenter}, {"poOwnerFormCenter", poOwnerFormCenter}};
constexpr TLayoutIdent kAlignments[] = {
    {"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}};
constexpr TLayoutIdent kBevelCuts[] = {
    {"bvNone", bvNone}, {"bvLowered", bvLowered}, {"bvRaised", bvRaised}, {"bvSpace", bvSpace}};

// A form's pixels are one buffer of its size, filled as soon as it is sized: a bound on each side
// keeps a layout from asking for gigabytes (8192 x 8192 is 256 MiB).
constexpr int kFormSizeMax = 8192;
// Glyphs are rendered at the font's height; far beyond any screen's text they only cost memory.
constexpr int kFontHeightLimit = 4096;

// The Font.* properties of a form or label.
bool writeFont(TFont& font, const TLayoutProperty& p) {
  const std::string_view n = p.Name();
  if (n == "Font.Name")
    font.SetName(p.AsString());
  else if (n == "Font.Height")
    font.SetHeight(p.AsInteger(-kFontHeightLimit, kFontHeightLimit));
  else if (n == "Font.Color")
    font.SetColor(p.AsColor());
  else if (n == "Font.Style")
    font.SetStyle(p.AsSet(kFontStyles));
  else if (n == "Font.Quality")
    font.SetQuality(static_cast<TFontQuality>(p.AsIdent(kFontQualities)));
  else
    return false;
  return true;
}

// A mouse event bound to a published method: the methods take the sender only.
TMouseEvent mouseEvent(const TLayoutProperty& p) {
  TNotifyEvent e = p.AsEvent();
  // An unbound event must stay an empty function. Wrapped in the lambda it would pass the
  // control's test of OnMouseDown and then call an empty handler.
  if (!e) return nullptr;
  // The handler is captured by value because e is gone once this returns, while the control keeps
  // the function.
  return [e](TObject* Sender, TMouseButton, TShiftState, int, int) { e(Sender); };
}

TMouseMoveEvent mouseMoveEvent(const TLayoutProperty& p) {
  TNotifyEvent e = p.AsEvent();
  if (!e) return nullptr;
  return [e](TObject* Sender, TShiftState, int, int) { e(Sender); };
}

bool writeControl(TComponent* instance, const TLayoutProperty& p) {
  // Left, Top, Width and Height each go through SetBounds on their own, so a layout may give them
  // in any order, with a separate bounds change for each. Width and Height start at 0, while
  // positions have their own lower limit.
  auto* c = dynamic_cast<TControl*>(instance);
  if (!c) return false;
  const std::string_view n = p.Name();
  if (n == "Left")
    c->SetLeft(p.AsInteger(kLayoutCoordMin, kLayoutCoordMax));
  else if (n == "Top")
    c->SetTop(p.AsInteger(kLayoutCoordMin, kLayoutCoordMax));
  else if (n == "Width")
    c->SetWidth(p.AsInteger(0, kLayoutCoordMax));
  else if (n == "Height")
    c->SetHeight(p.AsInteger(0, kLayoutCoordMax));
  else if (n == "Visible")
    c->SetVisible(p.AsBoolean());
  else if (n == "Enabled")
    c->SetEnabled(p.AsBoolean());
  else if (n == "Tag")
    c->SetTag(static_cast<intptr_t>(p.AsInt64()));
  else if (n == "Color")
    c->SetColor(p.AsColor());
  else if (n == "Cursor" || n == "Hint")
    p.Text();  // kept by the layouts, with no meaning here
  else if (n == "ParentFont" || n == "ParentColor" || n == "ParentShowHint")
    p.AsBoolean();
  else if (n == "OnClick")
    c->OnClick = p.AsEvent();
  else if (n == "OnMouseEnter")
    c->OnMouseEnter = p.AsEvent();  // the control's own event, also where a subclass hides the name
  else if (n == "OnMouseLeave")
    c->OnMouseLeave = p.AsEvent();
  else if (n == "OnMouseDown")
    c->OnMouseDown = mouseEvent(p);
  else if (n == "OnMouseUp")
    c->OnMouseUp = mouseEvent(p);
  else if (n == "OnMouseMove")
    c->OnMouseMove = mouseMoveEvent(p);
  else
    return false;
  // Also reached for names that are read and dropped, such as Cursor or ParentFont: true marks
  // them as known, so they are not taken for unknown properties.
  return true;
}

bool writeImage(TComponent* instance, const TLayoutProperty& p) {
  // The picture is read into the TPicture the image already has, which keeps the image's change
  // handler attached. AutoSize may come before or after it, since switching it on sizes the
  // control to the picture present then.
  auto* c = dynamic_cast<TImage*>(instance);
  if (!c) return false;
  const std::string_view n = p.Name();
  if (n == "Picture")
    p.ReadPicture(*c->Picture());
  else if (n == "AutoSize")
    c->SetAutoSize(p.AsBoolean());
  else if (n == "Stretch")
    c->SetStretch(p.AsBoolean());
  else if (n == "Center")
    c->SetCenter(p.AsBoolean());
  else if (n == "Proportional")
    c->SetProportional(p.AsBoolean());
  else if (n == "Transparent")
    c->SetTransparent(p.AsBoolean());
  else
    return false;
  return true;
}

bool writeLabel(TComponent* instance, const TLayoutProperty& p) {
  auto* c = dynamic_cast<TLabel*>(instance);
  if (!c) return false;
  const std::string_view n = p.Name();
  if (n == "Caption")
    c->SetCaption(p.AsString());
  else if (n == "Alignment")
    c->SetAlignment(static_cast<TAlignment>(p.AsIdent(kAlignments)));
  else if (n == "AutoSize")
    c->SetAutoSize(p.AsBoolean());
  else if (n == "Transparent")
    c->SetTransparent(p.AsBoolean());
  else if (n == "WordWrap")
    c->SetWordWrap(p.AsBoolean());
  else if (!writeFont(*c->Font(), p))
    return false;
  // writeFont sees only the TFont and has no label to repaint, so that is done here. Unknown Font
  // names have already returned false.
  if (n.starts_with("Font.")) c->Invalidate();
  return true;
}

bool writePanel(TComponent* instance, const TLayoutProperty& p) {
  auto* c = dynamic_cast<TPanel*>(instance);
  if (!c) return false;
  const std::string_view n = p.Name();
  if (n == "Caption")
    c->SetCaption(p.AsString());
  else if (n == "BevelOuter")
    c->SetBevelOuter(static_cast<TBevelCut>(p.AsIdent(kBevelCuts)));
  else
    return false;
  return true;
}

bool writeForm(TComponent* instance, const TLayoutProperty& p) {
  // Width and Height are taken here, ahead of writeControl, to apply the tighter form limit.
  // Visible must be set through TForm as well: SetVisible is not virtual, and the TControl one
  // would change the control's flag instead of the window's state. Left and Top are not matched,
  // so they fall to the base writer.
  auto* f = dynamic_cast<TForm*>(instance);
  if (!f) return false;
  const std::string_view n = p.Name();
  if (n == "Width")
    f->SetWidth(p.AsInteger(0, kFormSizeMax));
  else if (n == "Height")
    f->SetHeight(p.AsInteger(0, kFormSizeMax));
  else if (n == "ClientWidth")
    f->SetClientWidth(p.AsInteger(0, kFormSizeMax));
  else if (n == "ClientHeight")
    f->SetClientHeight(p.AsInteger(0, kFormSizeMax));
  else if (n == "Caption")
    f->SetCaption(p.AsString());
  else if (n == "BorderStyle")
    f->SetBorderStyle(static_cast<TFormBorderStyle>(p.AsIdent(kBorderStyles)));
  else if (n == "Position")
    f->SetPosition(static_cast<TPosition>(p.AsIdent(kPositions)));
  else if (n == "Scaled")
    f->SetScaled(p.AsBoolean());
  else if (n == "DoubleBuffered")
    f->SetDoubleBuffered(p.AsBoolean());
  else if (n == "Visible")
    f->SetVisible(p.AsBoolean());  // the form's own: recorded while loading, shown once it is made
  else if (n == "TransparentColor")
    f->SetTransparentColor(p.AsBoolean());
  else if (n == "TransparentColorValue")
    f->SetTransparentColorValue(p.AsColor());
  else if (n == "OldCreateOrder")
    f->SetOldCreateOrder(p.AsBoolean());
  else if (n == "OnCreate")
    f->OnCreate = p.AsEvent();
  else if (n == "PixelsPerInch" || n == "TextHeight")
    p.AsInteger();  // the designer's screen; the form is not scaled from it
  else if (!writeFont(*f->Font(), p))
    return false;
  // PixelsPerInch and TextHeight end here too, read as integers but without effect. Font changes
  // need no repaint, as controls draw with fonts of their own.
  return true;
}

// Each Base names an earlier row, so keep new classes below their base. A null Create marks a
// class that a layout cannot instantiate, and a null Write one that adds no properties. For Left
// on a TLabel, writeLabel returns false, TGraphicControl has no writer, and writeControl sets it.
constexpr TFormsClassEntry kClasses[] = {
    {u"TControl", nullptr, writeControl, nullptr},
    {u"TWinControl", nullptr, nullptr, u"TControl"},
    {u"TGraphicControl", nullptr, nullptr, u"TControl"},
    {u"TImage", CreateComponentOf<TImage>, writeImage, u"TGraphicControl"},
    {u"TLabel", CreateComponentOf<TLabel>, writeLabel, u"TGraphicControl"},
    {u"TPanel", CreateComponentOf<TPanel>, writePanel, u"TWinControl"},
    // A layout's root: the form class itself, which the layout does not make.
    {u"TForm", nullptr, writeForm, u"TWinControl"},
};

}  // namespace

// The span refers to a constant static table, so it stays valid for the whole run.
std::span<const TFormsClassEntry> FormsClasses() { return kClasses; }
