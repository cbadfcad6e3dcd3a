// The value forms of the layouts (colours, sets, booleans, base64 pictures) and the class registry's
// chain of writers.

#include <string>
#include <vector>

#include "controls/ImgBtn.h"
#include "layout/LayoutTestSupport.h"
#include "platform/forms/ClassRegistry.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/LayoutProperty.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Loads small layout documents through LoadFormLayout and checks the values that arrive on the
// controls, then tests DecodeBase64 and the class registry directly. Simple value cases go through
// the fixture's Label helper, which puts the given properties on one TLabel in a new form and
// hands that label back. Objects under other names are looked up with FindComponent, as the form
// publishes a field for l alone. The registry tests add classes with writer functions of their
// own, and the loaded values show which writer took a property.
class TValueForm : public TForm {
public:
  explicit TValueForm(TComponent* o) : TForm(o) {}
  static const TFormClass Class;
  static const TPublishedField Fields[];
  // Filled by the loader through the entry in Fields, so the object in the document has to be
  // named l. It stays null until a layout has been read.
  TLabel* l = nullptr;
};
const TPublishedField TValueForm::Fields[] = {PUBLISHED_FIELD(TValueForm, l)};
const TFormClass TValueForm::Class = {u"TValueForm", TValueForm::Fields, {}};

class LayoutValues : public LayoutFixture {
protected:
  // A label with these properties, read through a whole layout.
  TLabel* Label(const std::string& props) {
    // A new form replaces the one from the call before, so a label from an earlier call must not
    // be used after this.
    form = std::make_unique<TValueForm>(nullptr);
    LoadFormLayout(form.get(), TValueForm::Class,
                   Document("TValueForm", "F", "<object class=\"TLabel\" name=\"l\">" + props + "</object>"));
    return form->l;
  }
  // Keeps the form alive after Label returns, as the label handed out belongs to it.
  std::unique_ptr<TValueForm> form;
};

// A TColor holds red in its lowest byte, so $ff and 255 are red and $00FF0000 is blue. Decimal
// text is signed 32-bit: $FF00000F is 4278190095, and less 4294967296 that is -16777201, the same
// system colour. The last two rows are the ends of that range.
TEST_F(LayoutValues, ColoursByNameHexadecimalAndDecimal) {
  const struct {
    const char* text;
    TColor expected;
  } cases[] = {
      {"clBtnFace", clBtnFace},    {"clWindowText", clWindowText}, {"clNone", clNone},
      {"clFuchsia", clFuchsia},    {"$00FF0000", clBlue},           {"$ff", clRed},
      {"$FF00000F", clBtnFace},    {"255", clRed},                  {"-16777201", clBtnFace},
      {"+65280", clLime},          {"0", clBlack},                  {"2147483647", 0x7FFFFFFF},
      {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The dotted name reaches into the label's font, the plain one sets the label itself; both
    // must read colours alike.
    EXPECT_EQ(Label(Prop("Font.Color", c.text))->Font()->Color(), c.expected);
    EXPECT_EQ(Label(Prop("Color", c.text))->Color(), c.expected);
  }
}

// A set is a bracketed list whose names become or-ed bits: blanks around names don't count, a
// repeated name sets the same bit again, and empty brackets give 0. An enumeration is a single
// bare name.
TEST_F(LayoutValues, SetsAndEnumerations) {
  const struct {
    const char* text;
    TFontStyles expected;
  } sets[] = {
      {"[]", 0},
      {"[ ]", 0},
      {"[fsUnderline]", fsUnderline},
      {"[fsBold,fsItalic,fsUnderline,fsStrikeOut]", fsBold | fsItalic | fsUnderline | fsStrikeOut},
      {"[ fsStrikeOut , fsBold ]", fsBold | fsStrikeOut},
      {"[fsBold,fsBold]", fsBold},
  };
  for (const auto& c : sets) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Label(Prop("Font.Style", c.text))->Font()->Style(), c.expected);
  }
  const struct {
    const char* text;
    TFontQuality expected;
  } qualities[] = {{"fqDefault", fqDefault},         {"fqDraft", fqDraft},
                   {"fqProof", fqProof},             {"fqNonAntialiased", fqNonAntialiased},
                   {"fqAntialiased", fqAntialiased}, {"fqClearType", fqClearType},
                   {"fqClearTypeNatural", fqClearTypeNatural}};
  for (const auto& c : qualities) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Label(Prop("Font.Quality", c.text))->Font()->Quality(), c.expected);
  }
  EXPECT_EQ(Label(Prop("Alignment", "taRightJustify"))->Alignment(), taRightJustify);
  EXPECT_EQ(Label(Prop("Alignment", "taLeftJustify"))->Alignment(), taLeftJustify);
}

// Later properties win; a property set twice takes the second value, in document order.
TEST_F(LayoutValues, PropertiesApplyInDocumentOrder) {
  // Left, Caption and Visible each come twice with different values, so a loader that kept the
  // first would leave 5, "one" and a hidden label.
  TLabel* l = Label(Prop("Left", "5") + Prop("Caption", "one") + Prop("Left", "9") + Prop("Caption", "two") +
                    Prop("Visible", "false") + Prop("Visible", "true"));
  EXPECT_EQ(l->Left(), 9);
  EXPECT_EQ(l->Caption(), u"two");
  EXPECT_TRUE(l->Visible());
}

// An empty event value means no handler: it takes the button's own hover handler away.
TEST_F(LayoutValues, AnEmptyEventValueClearsTheHandler) {
  TValueForm f(nullptr);
  LoadFormLayout(&f, TValueForm::Class,
                 Document("TValueForm", "F", "<object class=\"TImgBtn\" name=\"b\">" + Prop("OnMouseEnter", "") + "</object>"));
  auto* b = dynamic_cast<TImgBtn*>(f.FindComponent(u"b"));
  ASSERT_NE(b, nullptr);
  // The qualified name picks TControl's own member. OnMouseLeave isn't in the document and must
  // still be set, which shows that only the named handler was cleared.
  EXPECT_FALSE(static_cast<bool>(b->TControl::OnMouseEnter));
  EXPECT_TRUE(static_cast<bool>(b->TControl::OnMouseLeave));
}

// Q is 16, binary 010000: two bits finish the byte M and the other four are zero, so "TQ=="
// passes. R is 17 and leaves a 1 in those four bits, so "TR==" is refused. A lone "T" carries six
// bits, too few for a byte.
TEST(LayoutBase64, DecodesStrictly) {
  const struct {
    const char* text;
    bool ok;
    std::string bytes;
    size_t offset;  // of the first wrong character, when not ok
  } cases[] = {
      {"", true, "", 0},
      {"TWFu", true, "Man", 0},
      {"TWE=", true, "Ma", 0},
      {"TQ==", true, "M", 0},
      {"TWE", true, "Ma", 0},  // unpadded
      {" TW\nFu\tTQ = = ", true, "ManM", 0},
      {"TQ=", false, "", 0},
      {"T", false, "", 0},
      {"TWFuT", false, "", 0},
      {"TQ===", false, "", 4},
      {"TW=u", false, "", 3},
      {"=TWF", false, "", 0},
      {"TW*u", false, "", 2},
      {"TR==", false, "", 0},  // bits left over that no encoder writes
      {"TWFu\xC3\xA9", false, "", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> out;
    // No row expects 99, so a decoder that fails without setting the offset is noticed where the
    // offset is compared.
    size_t offset = 99;
    const bool ok = DecodeBase64(c.text, out, offset);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
    } else if (c.offset != 0) {
      // An offset of 0 in a failing row means that the position isn't compared, as for "TQ=",
      // which fails by ending too soon.
      EXPECT_EQ(offset, c.offset);
    }
  }
}

// 256 leaves a remainder of 1 when divided by 3, so the three runs start at different places in
// the three-byte groups and every byte value meets each position. Lengths 767 and 768 end with and
// without padding.
TEST(LayoutBase64, RoundTripsEveryByteValue) {
  std::vector<uint8_t> bytes;
  for (int n = 0; n < 3; ++n)
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i));
  for (size_t len : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{767}, size_t{768}}) {
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
    std::vector<uint8_t> out;
    size_t offset = 0;
    ASSERT_TRUE(DecodeBase64(Base64(part), out, offset)) << len;
    EXPECT_EQ(out, part) << len;
  }
}

// A class of the test's own, on top of TImage, with one property of its own.
class TTaggedImage : public TImage {
public:
  using TImage::TImage;
  String Motto;
};

// Returning false passes the property on to the writer of the registered base; returning true ends
// the search. The cast is checked because a class registered on top of this one may create another
// type.
bool writeTagged(TComponent* instance, const TLayoutProperty& p) {
  auto* t = dynamic_cast<TTaggedImage*>(instance);
  if (!t || p.Name() != "Motto") return false;
  t->Motto = p.AsString();
  return true;
}

// Its writer takes Left itself, so the chain must stop at the first class that knows a property.
bool writeLeftTwice(TComponent* instance, const TLayoutProperty& p) {
  auto* c = dynamic_cast<TControl*>(instance);
  if (!c || p.Name() != "Left") return false;
  // The doubling makes the writer visible: Left="3" gives 6 if it had the last word, and 3 if a
  // base's writer ran after it.
  c->SetLeft(p.AsInteger() * 2);
  return true;
}

TEST_F(LayoutValues, RegisteredClassesFallBackToTheirBasesWriters) {
  // The order matters: a base must be registered before the class that names it.
  RegisterComponentClass(u"TTaggedImage", CreateComponentOf<TTaggedImage>, writeTagged, u"TImage");
  RegisterComponentClass(u"TDoubledImage", CreateComponentOf<TImage>, writeLeftTwice, u"TTaggedImage");
  TValueForm f(nullptr);
  LoadFormLayout(&f, TValueForm::Class,
                 Document("TValueForm", "F",
                          "<object class=\"TTaggedImage\" name=\"t\">" + Prop("Motto", "per aspera") +
                              Prop("Left", "3") + "<property name=\"Picture\" png=\"" + SolidPngBase64(2, 2, clRed) +
                              "\"/>" + Prop("OnClick", "") + "</object>" + "<object class=\"TDoubledImage\" name=\"d\">" +
                              Prop("Left", "3") + Prop("Stretch", "true") + "</object>"));
  auto* t = dynamic_cast<TTaggedImage*>(f.FindComponent(u"t"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Motto, u"per aspera");
  EXPECT_EQ(t->Left(), 3);
  EXPECT_EQ(PngFirstPixel(t->Picture()->Graphic()), clRed);
  auto* d = dynamic_cast<TImage*>(f.FindComponent(u"d"));
  EXPECT_EQ(d->Left(), 6);
  EXPECT_TRUE(d->Stretch());
  // Motto's writer is in the chain but the instance is no TTaggedImage: it declines.
  TValueForm g(nullptr);
  // writeLeftTwice declines by name, writeTagged by type, and no base further down knows Motto, so
  // the property ends as a read error.
  EXPECT_THROW(LoadFormLayout(&g, TValueForm::Class,
                              Document("TValueForm", "F", "<object class=\"TDoubledImage\" name=\"d\">" +
                                                              Prop("Motto", "x") + "</object>")),
               EReadError);
}

TEST_F(LayoutValues, RegistrationIsIdempotentAndRefusesConflicts) {
  // SetUp has registered the classes already, so these are repeats and must change nothing.
  RegisterControlClasses();
  RegisterControlClasses();
  const TComponentClass* btn = FindComponentClass(u"TImgBtn");
  ASSERT_NE(btn, nullptr);
  ASSERT_NE(btn->Base, nullptr);
  EXPECT_EQ(btn->Base->Name, u"TImage");
  EXPECT_EQ(btn->Base->Base->Name, u"TGraphicControl");
  EXPECT_EQ(btn->Base->Base->Base->Name, u"TControl");
  EXPECT_EQ(FindComponentClass(u"TPanel")->Base->Name, u"TWinControl");
  EXPECT_EQ(FindComponentClass(u"TALProgressBar")->Base->Name, u"TGraphicControl");
  EXPECT_EQ(FindComponentClass(u"timgbtn"), nullptr) << "class names compare exactly";

  // The name is taken with another base chain and writer, so this counts as a conflict and not as
  // a repeat.
  EXPECT_THROW(RegisterComponentClass(u"TImgBtn", CreateComponentOf<TImage>, nullptr, u"TImage"), EComponentError);
  EXPECT_THROW(RegisterComponentClass(u"TOrphan", CreateComponentOf<TImage>, nullptr, u"TNoSuchBase"), EClassNotFound);
  // A refused registration leaves no entry behind.
  EXPECT_EQ(FindComponentClass(u"TOrphan"), nullptr);
  EXPECT_THROW(RegisterComponentClass(u"", CreateComponentOf<TImage>, nullptr, u"TImage"), EComponentError);
}

}  // namespace
