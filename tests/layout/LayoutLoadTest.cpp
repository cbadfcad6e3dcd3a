// A layout of every class read into a small form class: fields bound, properties applied, controls
// in document order, handlers bound to the form's methods and run by pointer input; and the
// resource path a form class's constructor takes.

#include <string>
#include <vector>

#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "layout/LayoutTestSupport.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/Panel.h"
#include "platform/rtl/Exceptions.h"

namespace {

// The form the full layout is read into. Its handlers do nothing but write down that they ran and
// for whom, so a test can compare the calls with an exact list.
class TTestForm : public TForm {
public:
  // Leaves the loading to the tests, which can therefore look at the form before and after any
  // handler has run.
  explicit TTestForm(TComponent* o) : TForm(o) {}

  static const TFormClass Class;
  static const TPublishedField Fields[];
  static const TPublishedMethod Methods[];

  // The handlers take the sender as a TObject, the signature the method table expects, and pass it
  // on to note with their own name.
  void FormCreate(TObject* s) { note("FormCreate", s); }
  void CloseBtnClick(TObject* s) { note("CloseBtnClick", s); }
  void HoverEnter(TObject* s) { note("HoverEnter", s); }
  void PanelDown(TObject* s) { note("PanelDown", s); }

  // The fields are null until a layout binds them by name. The layout also holds a label named
  // unbound, which has no field here on purpose.
  TImage* background = nullptr;
  TImage* named = nullptr;
  TLabel* title = nullptr;
  TPanel* panel = nullptr;
  TLabel* inner = nullptr;
  TImgBtn* CloseBtn = nullptr;
  TImgBtn* HoverBtn = nullptr;
  TALProgressBar* bar = nullptr;
  // "method:sender name", in the order the handlers ran.
  std::vector<std::string> calls;

private:
  // Adds one entry such as "PanelDown:panel". The sender's name is what shows that the event came
  // from the right control.
  void note(const char* method, TObject* s) {
    // Yields null for a null sender as well as for an object that is no component; both are
    // written as "?".
    auto* c = dynamic_cast<TComponent*>(s);
    calls.push_back(std::string(method) + ":" + (c ? StringToUtf8(c->Name()) : "?"));
  }
};

// Only what is listed here can be bound: a member missing from the table would stay null even if
// the layout had a component of its name.
const TPublishedField TTestForm::Fields[] = {
    PUBLISHED_FIELD(TTestForm, background), PUBLISHED_FIELD(TTestForm, named),
    PUBLISHED_FIELD(TTestForm, title),      PUBLISHED_FIELD(TTestForm, panel),
    PUBLISHED_FIELD(TTestForm, inner),      PUBLISHED_FIELD(TTestForm, CloseBtn),
    PUBLISHED_FIELD(TTestForm, HoverBtn),   PUBLISHED_FIELD(TTestForm, bar),
};
// The names event properties may use. A handler left out here could not be found by a layout,
// though the method exists.
const TPublishedMethod TTestForm::Methods[] = {
    PUBLISHED_METHOD(TTestForm, FormCreate),
    PUBLISHED_METHOD(TTestForm, CloseBtnClick),
    PUBLISHED_METHOD(TTestForm, HoverEnter),
    PUBLISHED_METHOD(TTestForm, PanelDown),
};
// Comes after both tables, since their sizes are known only once they are defined.
const TFormClass TTestForm::Class = {u"TTestForm", TTestForm::Fields, TTestForm::Methods};

// Differs from every colour the buttons and the bar use, so a pixel of this colour can only come
// from the background picture.
constexpr TColor kBackground = RGB(10, 20, 30);
// Four different colours, one for each look of a button, so a single pixel tells which picture is
// being shown.
constexpr TColor kUp = clRed, kOver = clLime, kDown = clBlue, kDis = clGray;

// Builds the one document most tests here share. A change to a position, an order or a value has
// to be carried into the tests that expect it, including the points where they place the pointer.
std::string everyClassLayout() {
  // Used by both buttons. The pictures are 20 by 10, the size each button is given.
  const std::string btnPictures = "<property name=\"UpPict\" png=\"" + SolidPngBase64(20, 10, kUp) + "\"/>\n" +
                                  "<property name=\"OverPict\" png=\"" + SolidPngBase64(20, 10, kOver) + "\"/>\n" +
                                  "<property name=\"DownPict\" png=\"" + SolidPngBase64(20, 10, kDown) + "\"/>\n" +
                                  "<property name=\"DisPict\" png=\"" + SolidPngBase64(20, 10, kDis) + "\"/>\n";
  // Text is written as UTF-8 bytes, and the ampersand of the title as an entity because it stands
  // in XML. The bar's Background is 50 by 4 while the bar is 100 by 8, so that a change of either
  // size would be noticed. Max and Position lie beyond 32 bits, as does the title's Tag.
  return Document(
      "TTestForm", "TestForm",
      Prop("Left", "40") + Prop("Top", "-20") + Prop("ClientWidth", "320") + Prop("ClientHeight", "200") +
          Prop("Caption", "Drakmoor \xE2\x80\x93 \xC3\x84rger") + Prop("BorderStyle", "bsNone") +
          Prop("Position", "poScreenCenter") + Prop("Color", "clBlack") + Prop("TransparentColor", "true") +
          Prop("TransparentColorValue", "$00FF00FF") + Prop("Scaled", "false") + Prop("DoubleBuffered", "true") +
          Prop("OldCreateOrder", "true") + Prop("Font.Name", "Caladea") + Prop("Font.Height", "-13") +
          Prop("Font.Style", "[fsBold]") + Prop("PixelsPerInch", "96") + Prop("TextHeight", "13") +
          Prop("Visible", "true") + Prop("OnCreate", "FormCreate") +
          // An inline picture with AutoSize: the image takes the picture's size.
          "<object class=\"TImage\" name=\"background\">\n" + Prop("Left", "0") + Prop("Top", "0") +
          Prop("AutoSize", "true") + "<property name=\"Picture\" png=\"" +
          SolidPngBase64(320, 200, kBackground) + "\"/>\n" + Prop("Stretch", "true") + Prop("Center", "true") +
          Prop("Proportional", "true") + Prop("Transparent", "true") + "</object>\n" +
          // A picture from a named resource, named in another case than the resource.
          "<object class=\"TImage\" name=\"named\">\n" + Prop("Left", "300") + Prop("Top", "0") +
          Prop("Width", "20") + Prop("Height", "20") + "<property name=\"Picture\" resource=\"pic_yellow\"/>\n" +
          "</object>\n" +
          "<object class=\"TLabel\" name=\"title\">\n" + Prop("Left", "10") + Prop("Top", "150") +
          Prop("Width", "100") + Prop("Height", "16") + Prop("Caption", "Caf\xC3\xA9 &amp; co") +
          Prop("Alignment", "taCenter") + Prop("AutoSize", "false") + Prop("Transparent", "true") +
          Prop("WordWrap", "true") + Prop("Font.Name", "Tahoma") + Prop("Font.Height", "-15") +
          Prop("Font.Color", "$000080FF") + Prop("Font.Style", "[fsBold, fsItalic]") +
          Prop("Font.Quality", "fqClearType") + Prop("ParentFont", "false") + Prop("Cursor", "crHandPoint") +
          Prop("Hint", "a hint") + Prop("Tag", "-9000000000") + "</object>\n" +
          "<object class=\"TPanel\" name=\"panel\">\n" + Prop("Left", "150") + Prop("Top", "100") +
          Prop("Width", "60") + Prop("Height", "40") + Prop("BevelOuter", "bvNone") + Prop("Caption", "") +
          Prop("Color", "clWhite") + Prop("OnMouseDown", "PanelDown") +
          "<object class=\"TLabel\" name=\"inner\">\n" + Prop("Left", "5") + Prop("Top", "6") +
          Prop("Width", "20") + Prop("Height", "10") + Prop("Caption", "inside") + "</object>\n" + "</object>\n" +
          // A component without a field of the form.
          "<object class=\"TLabel\" name=\"unbound\">\n" + Prop("Visible", "false") + "</object>\n" +
          "<object class=\"TImgBtn\" name=\"CloseBtn\">\n" + Prop("Left", "280") + Prop("Top", "160") +
          Prop("Width", "20") + Prop("Height", "10") + btnPictures + Prop("FramesCount", "1") +
          Prop("Interval", "250") + "<property name=\"Picture\" png=\"" + SolidPngBase64(20, 10, kUp) + "\"/>\n" +
          Prop("OnClick", "CloseBtnClick") + "</object>\n" +
          // OnMouseEnter on a button replaces the button's own hover handler.
          "<object class=\"TImgBtn\" name=\"HoverBtn\">\n" + Prop("Left", "250") + Prop("Top", "160") +
          Prop("Width", "20") + Prop("Height", "10") + btnPictures +
          "<property name=\"Picture\" png=\"" + SolidPngBase64(20, 10, kUp) + "\"/>\n" +
          Prop("OnMouseEnter", "HoverEnter") + "</object>\n" +
          "<object class=\"TALProgressBar\" name=\"bar\">\n" + Prop("Left", "10") + Prop("Top", "180") +
          Prop("Width", "100") + Prop("Height", "8") + Prop("Direction", "pdRightToLeft") +
          "<property name=\"Background\" png=\"" + SolidPngBase64(50, 4, clBlue, 128) + "\"/>\n" +
          "<property name=\"Bar\" png=\"" + SolidPngBase64(100, 8, clRed) + "\"/>\n" +
          "<property name=\"Peak\" resource=\"PIC_YELLOW\"/>\n" +
          "<property name=\"Decoration\" png=\"" + SolidPngBase64(3, 3, clWhite, 255) + "\"/>\n" +
          Prop("DecorationOffsetX", "4") + Prop("DecorationOffsetY", "-2") + Prop("PeakOffsetX", "3") +
          Prop("PeakOffsetY", "-1") + Prop("Min", "-5") + Prop("Max", "6000000000") +
          Prop("Position", "5000000000") + Prop("Enabled", "false") + "</object>\n");
}

// Gives each test a form of its own and the resource the shared layout refers to; loading is left
// to the test.
class LayoutLoad : public LayoutFixture {
protected:
  // The base class is set up first, because the resource is installed on top of what it prepares.
  void SetUp() override {
    LayoutFixture::SetUp();
    // Needed by every load of the shared layout: the image named and the bar's Peak both refer to
    // it. Its 6 by 5 size differs from the image's 20 by 20, which keeps picture size and control
    // size apart.
    InstallResources({{u"PIC_YELLOW", SolidPngBytes(6, 5, clYellow)}});
  }
  // GoogleTest makes a new fixture object for each test, so calls starts empty. The form is
  // constructed before SetUp runs, and so before the resource is there.
  TTestForm form{nullptr};
};

TEST_F(LayoutLoad, FormPropertiesNameAndFontAreApplied) {
  LoadFormLayout(&form, TTestForm::Class, everyClassLayout());
  EXPECT_EQ(form.Name(), u"TestForm");
  EXPECT_EQ(form.Left(), 40);
  EXPECT_EQ(form.Top(), -20);
  EXPECT_EQ(form.ClientWidth(), 320);
  EXPECT_EQ(form.ClientHeight(), 200);
  // The bytes E2 80 93 and C3 84 must arrive as one character each, the dash and the capital
  // letter.
  EXPECT_EQ(form.Caption(), u"Drakmoor \u2013 \u00C4rger");
  EXPECT_EQ(form.BorderStyle(), bsNone);
  EXPECT_EQ(form.Position(), poScreenCenter);
  EXPECT_EQ(form.Color(), clBlack);
  EXPECT_TRUE(form.TransparentColor());
  // The value $00FF00FF holds blue, green and red from high to low: FF, 00, FF, which is fuchsia.
  EXPECT_EQ(form.TransparentColorValue(), clFuchsia);
  EXPECT_FALSE(form.Scaled());
  EXPECT_TRUE(form.DoubleBuffered());
  EXPECT_TRUE(form.OldCreateOrder());
  EXPECT_EQ(form.Font()->Name(), u"Caladea");
  EXPECT_EQ(form.Font()->Height(), -13);
  EXPECT_EQ(form.Font()->Style(), TFontStyles{fsBold});
  // Visible is recorded while loading: no window is made and nothing is shown yet.
  EXPECT_TRUE(form.Visible());
  // Although the layout says Visible is true, reading it must not create a window.
  EXPECT_FALSE(form.HandleAllocated());
  ExpectNothingLoading(form);
}

TEST_F(LayoutLoad, ComponentsAreOwnedParentedAndBoundInDocumentOrder) {
  LoadFormLayout(&form, TTestForm::Class, everyClassLayout());
  // Owned by the form are all nine, the label inside the panel too. It comes right after its panel
  // because it is read while the panel is still open.
  const std::vector<std::u16string> owned = {u"background", u"named",    u"title",    u"panel", u"inner",
                                             u"unbound",    u"CloseBtn", u"HoverBtn", u"bar"};
  ASSERT_EQ(form.ComponentCount(), static_cast<int>(owned.size()));
  for (size_t i = 0; i < owned.size(); ++i) EXPECT_EQ(form.Components(static_cast<int>(i))->Name(), owned[i]);
  // The form's controls in document order (the panel's label sits on the panel).
  const std::vector<std::u16string> onForm = {u"background", u"named",    u"title",    u"panel",
                                              u"unbound",    u"CloseBtn", u"HoverBtn", u"bar"};
  // One fewer than the components, as inner is a control of the panel and not of the form.
  ASSERT_EQ(form.ControlCount(), static_cast<int>(onForm.size()));
  for (size_t i = 0; i < onForm.size(); ++i) EXPECT_EQ(form.Controls(static_cast<int>(i))->Name(), onForm[i]);

  ASSERT_NE(form.panel, nullptr);
  ASSERT_EQ(form.panel->ControlCount(), 1);
  // Compares pointers: the child of the panel and the bound field must be the same object.
  EXPECT_EQ(form.panel->Controls(0), form.inner);
  EXPECT_EQ(form.inner->Parent(), form.panel);
  // Each field holds the component of its name.
  EXPECT_EQ(form.background, form.FindComponent(u"background"));
  EXPECT_EQ(form.named, form.FindComponent(u"named"));
  EXPECT_EQ(form.title, form.FindComponent(u"title"));
  EXPECT_EQ(form.CloseBtn, form.FindComponent(u"CloseBtn"));
  EXPECT_EQ(form.HoverBtn, form.FindComponent(u"HoverBtn"));
  EXPECT_EQ(form.bar, form.FindComponent(u"bar"));
  // Has no field, so it is reached by name; the cast is needed because FindComponent returns a
  // component, which has no Visible.
  EXPECT_FALSE(static_cast<TControl*>(form.FindComponent(u"unbound"))->Visible());
  ExpectNothingLoading(form);
}

TEST_F(LayoutLoad, ImagesTakeInlineAndResourcePicturesAndShowThem) {
  LoadFormLayout(&form, TTestForm::Class, everyClassLayout());
  TImage* bg = form.background;
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(PngFirstPixel(bg->Picture()->Graphic()), kBackground);
  // The layout gives this image no width or height, and AutoSize stands before the picture, so the
  // size has to follow when the picture arrives.
  EXPECT_EQ(bg->Width(), 320) << "AutoSize sizes the image to its picture";
  EXPECT_EQ(bg->Height(), 200);
  EXPECT_TRUE(bg->Stretch());
  EXPECT_TRUE(bg->Center());
  EXPECT_TRUE(bg->Proportional());
  EXPECT_TRUE(bg->Transparent());
  // The layout asks for pic_yellow and the resource is PIC_YELLOW, so case does not matter in the
  // lookup.
  EXPECT_EQ(PngFirstPixel(form.named->Picture()->Graphic()), clYellow);
  EXPECT_EQ(form.named->Picture()->Width(), 6);
  // On the form's pixels: the background picture, and the resource picture in its corner.
  EXPECT_EQ(At(form, 100, 50), kBackground);
  // The image starts at x = 300 and its picture is 6 by 5, so the point (302, 2) lies on it. The
  // point checked before it is clear of every control but the background.
  EXPECT_EQ(At(form, 302, 2), clYellow);
}

TEST_F(LayoutLoad, LabelsAndPanelsTakeTheirProperties) {
  LoadFormLayout(&form, TTestForm::Class, everyClassLayout());
  TLabel* t = form.title;
  // The entity is resolved once by the reader: &amp; in the document is a plain & in the caption.
  EXPECT_EQ(t->Caption(), u"Caf\u00E9 & co");
  EXPECT_EQ(t->Alignment(), taCenter);
  EXPECT_FALSE(t->AutoSize());
  EXPECT_TRUE(t->Transparent());
  EXPECT_TRUE(t->WordWrap());
  EXPECT_EQ(t->Font()->Name(), u"Tahoma");
  EXPECT_EQ(t->Font()->Height(), -15);
  // In $000080FF the lowest byte is red: FF, then green 80, then blue 00.
  EXPECT_EQ(t->Font()->Color(), RGB(0xFF, 0x80, 0x00));
  // The layout has a blank after the comma of the set, which is accepted.
  EXPECT_EQ(t->Font()->Style(), TFontStyles{fsBold | fsItalic});
  EXPECT_EQ(t->Font()->Quality(), fqClearType);
  // Needs an intptr_t of 64 bits; -9000000000 does not fit into 32.
  EXPECT_EQ(t->Tag(), static_cast<intptr_t>(-9000000000LL));
  EXPECT_EQ(t->BoundsRect(), Bounds(10, 150, 100, 16));

  EXPECT_EQ(form.panel->BevelOuter(), bvNone);
  EXPECT_EQ(form.panel->Caption(), u"");
  EXPECT_EQ(form.panel->Color(), clWhite);
  EXPECT_EQ(form.inner->Caption(), u"inside");
  EXPECT_EQ(form.inner->Left(), 5);
  // The label's own 5 and 6 are added to the panel's 150 and 100.
  EXPECT_EQ(form.inner->OriginInRoot(), Point(155, 106));
}

TEST_F(LayoutLoad, ButtonPicturesAreReadIntoItsLooksAndItsClickRunsTheFormsMethod) {
  LoadFormLayout(&form, TTestForm::Class, everyClassLayout());
  TImgBtn* b = form.CloseBtn;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(PngFirstPixel(b->UpPict->Graphic()), kUp);
  EXPECT_EQ(PngFirstPixel(b->OverPict->Graphic()), kOver);
  EXPECT_EQ(PngFirstPixel(b->DownPict->Graphic()), kDown);
  EXPECT_EQ(PngFirstPixel(b->DisPict->Graphic()), kDis);
  // Differs from 1000, the default checked further down, so this value must have come from the
  // layout.
  EXPECT_EQ(b->Interval, 250u);
  EXPECT_EQ(b->FramesCount, 1u);

  // Through the form's own pointer input, as the window system delivers it.
  form.PeerPointerMove(290, 165);
  // The point lies inside the button, which covers x 280 to 299 and y 160 to 169.
  EXPECT_EQ(At(form, 290, 165), kOver) << "the button's own hover look is still bound";
  // The second pair is the same point on the screen: the form stands at 40, -20, so 290 + 40 = 330
  // and 165 - 20 = 145.
  form.PeerPointerPress(mbLeft, 290, 165, 330, 145);
  EXPECT_EQ(At(form, 290, 165), kDown);
  // Press and release both fall on the button, which makes a click.
  form.PeerPointerRelease(mbLeft, 290, 165);
  // The exact list also shows that moving and pressing ran no other method of the form.
  EXPECT_EQ(form.calls, (std::vector<std::string>{"CloseBtnClick:CloseBtn"}));

  // A press on the panel runs its mouse-down handler with the panel as sender.
  form.calls.clear();
  // This point is on the panel but beside its label, which ends at x = 174 and would otherwise lie
  // under the pointer.
  form.PeerPointerMove(200, 130);
  form.PeerPointerPress(mbLeft, 200, 130, 240, 110);
  form.PeerPointerRelease(mbLeft, 200, 130);
  EXPECT_EQ(form.calls, (std::vector<std::string>{"PanelDown:panel"}));
}

TEST_F(LayoutLoad, OnMouseEnterOfAButtonIsTheControlsEventAndReplacesItsHoverLook) {
  LoadFormLayout(&form, TTestForm::Class, everyClassLayout());
  // Inside HoverBtn, whose left edge is 250; CloseBtn at 280 is not touched.
  form.PeerPointerMove(260, 165);
  EXPECT_EQ(form.calls, (std::vector<std::string>{"HoverEnter:HoverBtn"}));
  // The layout's handler only takes a note and changes no picture, so the button still shows its
  // normal one.
  EXPECT_EQ(At(form, 260, 165), kUp) << "the hover look was replaced by the layout's handler";
}

TEST_F(LayoutLoad, OnCreateRunsTheFormsMethod) {
  LoadFormLayout(&form, TTestForm::Class, everyClassLayout());
  EXPECT_TRUE(form.calls.empty()) << "loading binds handlers, it runs none";
  // Creation is a step of its own after loading, and the sender is the form itself.
  form.DoCreate();
  EXPECT_EQ(form.calls, (std::vector<std::string>{"FormCreate:TestForm"}));
}

TEST_F(LayoutLoad, ProgressBarTakes64BitValuesAndItsPicturesStraight) {
  LoadFormLayout(&form, TTestForm::Class, everyClassLayout());
  TALProgressBar* b = form.bar;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Min, -5);
  // Would be cut off in a 32-bit field, as would Position.
  EXPECT_EQ(b->Max, 6000000000LL);
  EXPECT_EQ(b->Position, 5000000000LL);
  EXPECT_EQ(b->Direction, pdRightToLeft);
  EXPECT_EQ(b->DecorationOffsetX, 4);
  EXPECT_EQ(b->DecorationOffsetY, -2);
  EXPECT_EQ(b->PeakOffsetX, 3);
  EXPECT_EQ(b->PeakOffsetY, -1);
  EXPECT_FALSE(b->Enabled());
  // Read into the pictures themselves, not through SetBackground: the background keeps its alpha
  // and the bar keeps the size the layout gave it.
  EXPECT_EQ(b->Background->ColorType(), COLOR_RGBALPHA);
  // The size of the picture in the layout, not the 100 of the bar.
  EXPECT_EQ(b->Background->Width(), 50);
  EXPECT_EQ(b->BoundsRect(), Bounds(10, 180, 100, 8));
  EXPECT_EQ(PngFirstPixel(b->Bar), clRed);
  EXPECT_EQ(PngFirstPixel(b->Peak), clYellow);
  EXPECT_EQ(b->Decoration->Width(), 3);
}

// Every property the button and the bar publish reads with its stream default, and a property the
// layout leaves out keeps what the constructor gave it.
TEST_F(LayoutLoad, EveryPublishedPropertyOfTheControlsReadsItsDefault) {
  // As large as the control that content makes, 4 by 4.
  const std::string png = SolidPngBase64(4, 4, clRed);
  // Writes a layout object from a class's own table of published properties, so a property added
  // to the table is covered without a change here.
  auto content = [&](const char* klass, std::span<const TPublishedProperty> props) {
    // The size comes first, so the pictures that follow meet a control that already has its final
    // size.
    std::string s = std::string("<object class=\"") + klass + "\" name=\"c\">\n" + Prop("Width", "4") + Prop("Height", "4");
    for (const TPublishedProperty& p : props) {
      const std::string name = StringToUtf8(p.Name);
      // An entry without a default is taken to be a picture and gets the small PNG; the others are
      // written with their default as text.
      s += p.Default ? Prop(name, StringToUtf8(p.Default)) : "<property name=\"" + name + "\" png=\"" + png + "\"/>\n";
    }
    return s + "</object>\n";
  };
  {
    TTestForm f(nullptr);
    LoadFormLayout(&f, TTestForm::Class, Document("TTestForm", "F", content("TImgBtn", TImgBtn::PublishedProperties)));
    auto* b = dynamic_cast<TImgBtn*>(f.FindComponent(u"c"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Interval, 1000u);
    EXPECT_EQ(PngFirstPixel(b->DisPict->Graphic()), clRed);
    // A complaint would have been recorded as a message box, so an empty list means none was
    // raised.
    EXPECT_TRUE(gBoxes->Boxes().empty()) << "pictures of the button's size need no complaint";
  }
  {
    TTestForm f(nullptr);
    LoadFormLayout(&f, TTestForm::Class,
                   Document("TTestForm", "F", content("TALProgressBar", TALProgressBar::PublishedProperties)));
    auto* b = dynamic_cast<TALProgressBar*>(f.FindComponent(u"c"));
    ASSERT_NE(b, nullptr);
    // The default in the table is not what the constructor sets; compare the 100 expected below
    // when Max is left out.
    EXPECT_EQ(b->Max, 0) << "the table's Max default, stored";
    EXPECT_EQ(b->Decoration->Width(), 4);
  }
  {
    TTestForm f(nullptr);
    // No property at all, so what is read back was set by the constructor.
    LoadFormLayout(&f, TTestForm::Class, Document("TTestForm", "F", "<object class=\"TALProgressBar\" name=\"c\"/>\n"));
    EXPECT_EQ(static_cast<TALProgressBar*>(f.FindComponent(u"c"))->Max, 100) << "left out: the constructor's value";
  }
}

// A form class whose constructor reads its layout resource, as the launcher's forms do.
class TResForm : public TForm {
public:
  // The fields get their null initialisers before the body runs, so the pointers bound by this
  // call survive. Made any earlier, in the base constructor, the binding would be wiped out again.
  explicit TResForm(TComponent* o) : TForm(o) { InitInheritedComponent(Class); }
  static const TFormClass Class;
  static const TPublishedField Fields[];
  TLabel* caption = nullptr;
};
const TPublishedField TResForm::Fields[] = {PUBLISHED_FIELD(TResForm, caption)};
// The empty method table means a layout for this class can bind no handlers.
const TFormClass TResForm::Class = {u"TResForm", TResForm::Fields, {}};

TEST_F(LayoutLoad, AFormClassReadsTheResourceNamedAfterIt) {
  const std::string doc = Document("TResForm", "ResForm",
                                   Prop("Width", "50") + "<object class=\"TLabel\" name=\"caption\">\n" +
                                       Prop("Caption", "from the resource") + "</object>\n");
  // The resource carries the class name in capitals, and its content is the bytes of the layout
  // text.
  InstallResources({{u"TRESFORM", std::vector<uint8_t>(doc.begin(), doc.end())}});
  // Constructing the form is the whole load; no test code calls LoadFormLayout here.
  TResForm f(nullptr);
  EXPECT_EQ(f.Name(), u"ResForm");
  EXPECT_EQ(f.Width(), 50);
  ASSERT_NE(f.caption, nullptr);
  EXPECT_EQ(f.caption->Caption(), u"from the resource");
  ExpectNothingLoading(f);
}

TEST_F(LayoutLoad, AFormClassWithoutItsResourceRaisesResNotFound) {
  // A resource of another name is present, so the failure shows that the lookup goes by the class
  // name.
  InstallResources({{u"TOTHERFORM", {'<', '/', '>'}}});
  try {
    // The exception leaves the constructor, so no form comes into being.
    TResForm f(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), u"Resource TRESFORM not found");
  }
}

}  // namespace
