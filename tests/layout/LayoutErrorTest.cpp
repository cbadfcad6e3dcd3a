// Layouts that are wrong: each raises an exception of the class library naming the component and
// the property, leaves nothing loading and does no harm; plus fields of the wrong class, huge
// numbers and deep nesting.

#include <string>
#include <vector>

#include "controls/ImgBtn.h"
#include "layout/LayoutTestSupport.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/Panel.h"
#include "platform/rtl/Exceptions.h"

namespace {

// The form class the faulty layouts are read into. It publishes just enough for the cases: an
// image field and a label field to bind to, and one method for event properties to name.
class TErrForm : public TForm {
public:
  // Reads no layout itself, so the form already exists when LoadFormLayout throws and a test can
  // still look at what was left in it.
  explicit TErrForm(TComponent* o) : TForm(o) {}
  // Ties the class name to the two tables and is what LoadFormLayout is given. It is defined after
  // them because the arrays are declared without a bound and get their size from their
  // definitions.
  static const TFormClass Class;
  static const TPublishedField Fields[];
  static const TPublishedMethod Methods[];
  // Empty on purpose: it only has to be in the method table, so that "FormCreat" and "formcreate"
  // are near misses of a real name.
  void FormCreate(TObject*) {}
  TImage* CloseBtn = nullptr;  // a button is an image: it fits
  // Stays null until a component named caption is bound. One test offers it a TPanel to provoke
  // the refusal.
  TLabel* caption = nullptr;
};
const TPublishedField TErrForm::Fields[] = {PUBLISHED_FIELD(TErrForm, CloseBtn), PUBLISHED_FIELD(TErrForm, caption)};
const TPublishedMethod TErrForm::Methods[] = {PUBLISHED_METHOD(TErrForm, FormCreate)};
const TFormClass TErrForm::Class = {u"TErrForm", TErrForm::Fields, TErrForm::Methods};

// The exception class a case must raise. Each value matches one catch clause of the table test, so
// the right words in the wrong exception still fail.
enum class Kind { Read, ClassNotFound, Component };

// One row of the fault table: a layout, the kind of exception it must raise and the pieces of text
// its message must carry.
struct ErrorCase {
  const char* label;
  // The whole document rather than the content of a root, because some faults lie in the root
  // itself or in what follows it.
  std::string document;
  Kind kind;
  // The message starts with the first and holds every other.
  std::vector<std::string> message;
};

// Wraps content in a valid root named ErrForm, which is why faults in the form's own properties
// are expected as "ErrForm.Color" and the like.
std::string doc(const std::string& content) { return Document("TErrForm", "ErrForm", content); }
// Uses the name of a published field, so the button is also bound to TErrForm's CloseBtn. The text
// passed in need not be a property; cases use it for stray words and wrong elements too.
std::string btn(const std::string& props) { return "<object class=\"TImgBtn\" name=\"CloseBtn\">\n" + props + "</object>\n"; }
// No field of TErrForm is called background, so these cases also read a component that the form
// does not bind.
std::string image(const std::string& props) { return "<object class=\"TImage\" name=\"background\">\n" + props + "</object>\n"; }
std::string label(const std::string& props) { return "<object class=\"TLabel\" name=\"title\">\n" + props + "</object>\n"; }
std::string bar(const std::string& props) { return "<object class=\"TALProgressBar\" name=\"bar\">\n" + props + "</object>\n"; }
// Puts the text into the attribute unchecked, which lets a case pass an empty or broken encoding.
std::string png(const std::string& name, const std::string& base64) {
  return "<property name=\"" + name + "\" png=\"" + base64 + "\"/>\n";
}

// Builds the table anew on each call. A new fault needs only a new row: label, document, kind,
// then the start of the message and any further pieces.
std::vector<ErrorCase> errorCases() {
  // Opens 65 panels, p0 to p64, one more than the 64 levels allowed, so the fault is expected at
  // p64. The lambda is called on the spot to keep the string const.
  const std::string nested64 = [] {
    std::string s;
    for (int i = 0; i < 65; ++i) s += "<object class=\"TPanel\" name=\"p" + std::to_string(i) + "\">";
    for (int i = 0; i < 65; ++i) s += "</object>";
    return s;
  }();
  // Many rows sit just past a limit: 2147483648 is one more than the largest 32-bit int,
  // 9223372036854775808 one more than the largest signed 64-bit value, and 4294967296 one more
  // than 32 bits hold. In the base64 row with junk the asterisk is character 4 because characters
  // count from 0. Faults inside a component are reported under its name, those of the document or
  // its root under the class name TErrForm.
  return {
      {"unknown property", doc(btn(Prop("Foo", "1"))), Kind::Read, {"Error reading CloseBtn.Foo: Property Foo does not exist"}},
      {"unknown nested property", doc(label(Prop("Font.Foo", "1"))), Kind::Read,
       {"Error reading title.Font.Foo: Property Font.Foo does not exist"}},
      {"a base's property the class lacks", doc(label(Prop("Picture", "x"))), Kind::Read,
       {"Error reading title.Picture: Property Picture does not exist"}},
      {"unknown class", doc("<object class=\"TFoo\" name=\"CloseBtn\"/>\n"), Kind::ClassNotFound,
       {"Class TFoo not found (component CloseBtn)"}},
      {"a class layouts cannot make", doc("<object class=\"TControl\" name=\"c\"/>\n"), Kind::ClassNotFound,
       {"Class TControl cannot be made by a layout (component c)"}},
      {"misspelt method", doc(Prop("OnCreate", "FormCreat")), Kind::Read,
       {"Error reading ErrForm.OnCreate: Invalid method FormCreat"}},
      {"method of another case", doc(btn(Prop("OnClick", "formcreate"))), Kind::Read,
       {"Error reading CloseBtn.OnClick: Invalid method formcreate"}},
      {"letters for a number", doc(btn(Prop("Left", "abc"))), Kind::Read,
       {"Error reading CloseBtn.Left: Invalid property value abc"}},
      {"empty number", doc(btn(Prop("Left", ""))), Kind::Read, {"Error reading CloseBtn.Left: Invalid property value (empty)"}},
      {"blank before a number", doc(btn(Prop("Top", " 5"))), Kind::Read, {"Error reading CloseBtn.Top: Invalid property value"}},
      {"a sign alone", doc(btn(Prop("Top", "-"))), Kind::Read, {"Error reading CloseBtn.Top: Invalid property value -"}},
      {"hexadecimal for a number", doc(btn(Prop("Top", "$10"))), Kind::Read, {"Error reading CloseBtn.Top: Invalid property value $10"}},
      {"beyond 64 bits", doc(btn(Prop("Width", "99999999999999999999"))), Kind::Read,
       {"Error reading CloseBtn.Width: Invalid property value 99999999999999999999"}},
      {"beyond int", doc(btn(Prop("Width", "2147483648"))), Kind::Read,
       {"Error reading CloseBtn.Width: Invalid property value 2147483648", "not in 0..32767"}},
      {"beyond the coordinates", doc(btn(Prop("Left", "-40000"))), Kind::Read,
       {"Error reading CloseBtn.Left: Invalid property value -40000 (not in -32768..32767)"}},
      {"a form too large", doc(Prop("ClientWidth", "100000")), Kind::Read,
       {"Error reading ErrForm.ClientWidth: Invalid property value 100000 (not in 0..8192)"}},
      {"a bar beyond 64 bits", doc(bar(Prop("Max", "9223372036854775808"))), Kind::Read,
       {"Error reading bar.Max: Invalid property value 9223372036854775808"}},
      {"negative frame count", doc(btn(Prop("FramesCount", "-1"))), Kind::Read,
       {"Error reading CloseBtn.FramesCount: Invalid property value -1 (not in 0..4294967295)"}},
      {"a huge font", doc(label(Prop("Font.Height", "-5000"))), Kind::Read,
       {"Error reading title.Font.Height: Invalid property value -5000 (not in -4096..4096)"}},
      {"capital boolean", doc(btn(Prop("Visible", "True"))), Kind::Read,
       {"Error reading CloseBtn.Visible: Invalid property value True (true or false)"}},
      {"unknown enumeration", doc(Prop("BorderStyle", "bsBogus")), Kind::Read,
       {"Error reading ErrForm.BorderStyle: Invalid property value bsBogus"}},
      {"an identifier of another type", doc(Prop("Position", "bsNone")), Kind::Read,
       {"Error reading ErrForm.Position: Invalid property value bsNone"}},
      {"unknown colour", doc(Prop("Color", "clPink")), Kind::Read, {"Error reading ErrForm.Color: Invalid property value clPink"}},
      {"nine hex digits", doc(Prop("Color", "$123456789")), Kind::Read, {"Error reading ErrForm.Color: Invalid property value $123456789"}},
      {"hex junk", doc(Prop("Color", "$12G4")), Kind::Read, {"Error reading ErrForm.Color: Invalid property value $12G4"}},
      {"a colour beyond 32 bits", doc(Prop("Color", "4294967296")), Kind::Read,
       {"Error reading ErrForm.Color: Invalid property value 4294967296"}},
      {"unknown set member", doc(label(Prop("Font.Style", "[fsBold,fsBlink]"))), Kind::Read,
       {"Error reading title.Font.Style: Invalid property value [fsBold,fsBlink]"}},
      {"set without brackets", doc(label(Prop("Font.Style", "fsBold"))), Kind::Read,
       {"Error reading title.Font.Style: Invalid property value fsBold"}},
      {"empty set member", doc(label(Prop("Font.Style", "[fsBold,]"))), Kind::Read,
       {"Error reading title.Font.Style: Invalid property value [fsBold,]"}},
      {"a picture that is no PNG", doc(image(png("Picture", "aGVsbG8gd29ybGQ="))), Kind::Read,
       {"Error reading background.Picture: Not a PNG image"}},
      {"an empty picture text", doc(image(png("Picture", ""))), Kind::Read,
       {"Error reading background.Picture: Not a PNG image"}},
      {"base64 with junk", doc(image(png("Picture", "iVBO*w0KGgo="))), Kind::Read,
       {"Error reading background.Picture: Invalid base64 picture data at character 4"}},
      {"base64 with a digit after padding", doc(image(png("Picture", "iVBO=w0K"))), Kind::Read,
       {"Error reading background.Picture: Invalid base64 picture data"}},
      {"a missing resource", doc(image("<property name=\"Picture\" resource=\"NOPE\"/>\n")), Kind::Read,
       {"Error reading background.Picture: Resource NOPE not found"}},
      {"a resource that is no PNG", doc(btn("<property name=\"UpPict\" resource=\"NOT_A_PNG\"/>\n")), Kind::Read,
       {"Error reading CloseBtn.UpPict: Not a PNG image"}},
      {"a bar picture that is no PNG", doc(bar(png("Bar", "AAAA"))), Kind::Read, {"Error reading bar.Bar: Not a PNG image"}},
      {"a value for a picture", doc(image(Prop("Picture", "x.png"))), Kind::Read,
       {"Error reading background.Picture: Property Picture takes a picture"}},
      {"a picture for a value", doc(btn(png("Left", "AAAA"))), Kind::Read,
       {"Error reading CloseBtn.Left: Property Left takes a value, not a picture"}},
      {"two values", doc(btn("<property name=\"Left\" value=\"1\" png=\"AAAA\"/>\n")), Kind::Read,
       {"Error reading CloseBtn.Left: a property takes exactly one of value, resource or png"}},
      {"no value", doc(btn("<property name=\"Left\"/>\n")), Kind::Read,
       {"Error reading CloseBtn.Left: a property takes exactly one of value, resource or png"}},
      {"no property name", doc(btn("<property value=\"1\"/>\n")), Kind::Read, {"Error reading CloseBtn: a property without name"}},
      {"unexpected property attribute", doc(btn("<property name=\"Left\" valeu=\"1\"/>\n")), Kind::Read,
       {"Error reading CloseBtn.Left: unexpected attribute valeu of a property"}},
      {"content in a property", doc(btn("<property name=\"Left\" value=\"1\"><x/></property>\n")), Kind::Read,
       {"Error reading CloseBtn.Left: a property holds no content"}},
      {"unexpected element", doc(btn("<prop name=\"Left\" value=\"1\"/>\n")), Kind::Read,
       {"Error reading CloseBtn: unexpected element <prop>"}},
      {"text in an object", doc(btn("stray words")), Kind::Read, {"Error reading CloseBtn: unexpected text in the object"}},
      {"object without class", doc("<object name=\"CloseBtn\"/>\n"), Kind::Read, {"Error reading CloseBtn: an object without class"}},
      {"object without name", doc("<object class=\"TImage\"/>\n"), Kind::Read,
       {"Error reading ErrForm: an object of class TImage without name"}},
      {"unexpected object attribute", doc("<object class=\"TImage\" name=\"i\" left=\"3\"/>\n"), Kind::Read,
       {"Error reading i: unexpected attribute left of an object"}},
      {"a name that is no identifier", doc("<object class=\"TImage\" name=\"1st\"/>\n"), Kind::Component,
       {"'1st' is not a valid component name"}},
      {"an empty name", doc("<object class=\"TImage\" name=\"\"/>\n"), Kind::Component, {"'' is not a valid component name"}},
      {"duplicate name", doc(image("") + image("")), Kind::Component, {"A component named background already exists"}},
      {"a control inside a picture", doc("<object class=\"TImage\" name=\"i\"><object class=\"TLabel\" name=\"l\"/></object>\n"),
       Kind::Component, {"Control l has no parent window (it lies in i"}},
      {"root of another class", Document("TOtherForm", "ErrForm", ""), Kind::Read,
       {"Error reading TErrForm: the layout's root object is of class TOtherForm, not TErrForm"}},
      {"root name that is no identifier", Document("TErrForm", "Err Form", ""), Kind::Component,
       {"'Err Form' is not a valid component name (the root of TErrForm)"}},
      {"root that is no object", "<form class=\"TErrForm\" name=\"ErrForm\"/>", Kind::Read,
       {"Error reading TErrForm: a layout's root is an object element"}},
      {"two roots", doc("") + doc(""), Kind::Read, {"Error reading TErrForm: a layout holds one object and nothing else"}},
      {"damaged document", "<object class=\"TErrForm\" name=\"ErrForm\"><property name=\"Left\" value=\"1\">", Kind::Read,
       {"Error reading TErrForm: damaged layout (", "at offset"}},
      {"empty document", "", Kind::Read, {"Error reading TErrForm: damaged layout (No document element found at offset 0)"}},
      {"mismatched end tag", doc("<object class=\"TLabel\" name=\"l\"></objekt>"), Kind::Read,
       {"Error reading TErrForm: damaged layout (", "at offset"}},
      {"too deep", doc(nested64), Kind::Read, {"Error reading p64: objects nest deeper than 64 levels"}},
  };
}

class LayoutErrors : public LayoutFixture {};

TEST_F(LayoutErrors, EachFaultRaisesAnExceptionNamingComponentAndProperty) {
  // The row that names NOT_A_PNG needs this resource to exist; without it the load would fail as
  // the NOPE row does, with a resource that is not found.
  InstallResources({{u"NOT_A_PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}}});
  for (const ErrorCase& c : errorCases()) {
    // Adds the row's label to the failures reported in this pass, since the expectations are
    // shared by all rows.
    SCOPED_TRACE(c.label);
    // A new form for each row. Components read before a fault stay with their form, so a second
    // CloseBtn on the same one would fail as a duplicate name.
    TErrForm form(nullptr);
    try {
      LoadFormLayout(&form, TErrForm::Class, c.document);
      // Records the failure without ending the test, and the continue after it goes on to the next
      // row.
      ADD_FAILURE() << "no exception";
      continue;
    } catch (const EClassNotFound& e) {
      EXPECT_EQ(c.kind, Kind::ClassNotFound) << e.what();
      // Searching backwards from position 0 can match only at the very start, so this is a test
      // for a prefix.
      EXPECT_EQ(std::string(e.what()).rfind(c.message[0], 0), 0u) << e.what();
      // Looks for every piece anywhere in the text. For the width beyond int that adds "not in
      // 0..32767" to the prefix already checked.
      for (const std::string& part : c.message) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    } catch (const EReadError& e) {
      EXPECT_EQ(c.kind, Kind::Read) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.message[0], 0), 0u) << e.what();
      for (const std::string& part : c.message) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    } catch (const EComponentError& e) {
      // The rows of this kind carry a single piece of message, so the prefix check covers them
      // whole. A row with more pieces would need the loop of the clauses above.
      EXPECT_EQ(c.kind, Kind::Component) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.message[0], 0), 0u) << e.what();
    }
    // Reached once an exception was caught. An exception of a class not listed above leaves the
    // test altogether, and the remaining rows do not run.
    ExpectNothingLoading(form);
  }
}

// What the layout read before its fault stays, owned by the form and freed with it.
TEST_F(LayoutErrors, ComponentsBeforeTheFaultStayOwnedByTheForm) {
  TErrForm form(nullptr);
  // The button is read completely; the label is created and then fails at its first property.
  EXPECT_THROW(LoadFormLayout(&form, TErrForm::Class, doc(btn(Prop("Left", "7")) + label(Prop("Left", "x")))),
               EReadError);
  // Two, because the label was already owned by the form when its Left was refused.
  ASSERT_EQ(form.ComponentCount(), 2);
  ASSERT_NE(form.CloseBtn, nullptr);
  // A later fault does not undo values already applied.
  EXPECT_EQ(form.CloseBtn->Left(), 7);
  // The label also had its parent before its properties were read, so it counts as a control as
  // well.
  EXPECT_EQ(form.ControlCount(), 2);
}

TEST_F(LayoutErrors, AFieldOfAnotherClassRefusesTheComponent) {
  TErrForm form(nullptr);
  try {
    // The name matches a TLabel field but the class is TPanel, so binding it would leave a pointer
    // of the wrong type.
    LoadFormLayout(&form, TErrForm::Class, doc("<object class=\"TPanel\" name=\"caption\"/>\n"));
    ADD_FAILURE() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), u"Error reading caption: field caption of TErrForm cannot hold a component of class TPanel");
  }
  // The field was left as it was, not filled and then reported.
  EXPECT_EQ(form.caption, nullptr);
  // A subclass of the field's class fits: the button into an image field.
  TErrForm other(nullptr);
  // No properties at all, so only the binding is put to the test.
  LoadFormLayout(&other, TErrForm::Class, doc(btn("")));
  EXPECT_NE(dynamic_cast<TImgBtn*>(other.CloseBtn), nullptr);
}

// The largest sizes the layouts allow are taken without harm; one more is refused.
TEST_F(LayoutErrors, HugeWidthsAreBoundedNotWrapped) {
  TErrForm form(nullptr);
  // The button's right edge comes to 32767 + 32767 = 65534, which an int holds but 16 bits signed
  // do not.
  LoadFormLayout(&form, TErrForm::Class,
                 doc(Prop("Width", "8192") + Prop("Height", "16") +
                     btn(Prop("Left", "32767") + Prop("Width", "32767") + Prop("Height", "32767"))));
  EXPECT_EQ(form.Width(), 8192);
  // Top was left out and stays 0. The numbers are left, top, width and height, as the layout gave
  // them.
  EXPECT_EQ(form.CloseBtn->BoundsRect(), Bounds(32767, 0, 32767, 32767));
  TErrForm wider(nullptr);
  EXPECT_THROW(LoadFormLayout(&wider, TErrForm::Class, doc(Prop("Width", "8193"))), EReadError);
  // The refused width is not cut down to 8192 either; the form keeps the width it started with.
  EXPECT_EQ(wider.Width(), 0);
}

TEST_F(LayoutErrors, NestingIsReadToItsLimitAndRefusedBeyondIt) {
  // Builds a chain of panels, each inside the one before and 1 pixel to its right. Names count
  // from 0, so the last of depth panels is p(depth - 1).
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i)
      s += "<object class=\"TPanel\" name=\"p" + std::to_string(i) + "\">" + Prop("Left", "1") + Prop("Width", "500");
    for (int i = 0; i < depth; ++i) s += "</object>";
    return s;
  };
  TErrForm atLimit(nullptr);
  LoadFormLayout(&atLimit, TErrForm::Class, doc(nested(kLayoutMaxDepth)));
  // The form finds the innermost panel directly, because it owns the components at every level
  // while the panels are merely parents.
  auto* deepest = dynamic_cast<TPanel*>(atLimit.FindComponent(u"p63"));
  ASSERT_NE(deepest, nullptr);
  // 64 panels with Left 1 each add up to x = 64; no Top is given, so y stays 0.
  EXPECT_EQ(deepest->OriginInRoot(), Point(64, 0));

  TErrForm thousand(nullptr);
  try {
    LoadFormLayout(&thousand, TErrForm::Class, doc(nested(1000)));
    ADD_FAILURE() << "no exception";
  } catch (const EReadError& e) {
    // p0 to p63 fill the 64 levels, the root not counted, so the first panel refused is p64,
    // however many follow.
    EXPECT_EQ(e.Message(), u"Error reading p64: objects nest deeper than 64 levels");
  }
  // The panel over the limit was refused before it became a component of the form.
  EXPECT_EQ(thousand.ComponentCount(), kLayoutMaxDepth);
  // The fault struck with 64 panels still open, and none of them may remain in the loading state.
  ExpectNothingLoading(thousand);
}

TEST_F(LayoutErrors, AThousandSiblingsAreReadInOrder) {
  std::string content;
  // The number goes into both name and Tag, so a component in the wrong place or with another's
  // properties shows up.
  for (int i = 0; i < 1000; ++i)
    content += "<object class=\"TLabel\" name=\"l" + std::to_string(i) + "\">" + Prop("Tag", std::to_string(i)) +
               "</object>\n";
  TErrForm form(nullptr);
  LoadFormLayout(&form, TErrForm::Class, doc(content));
  ASSERT_EQ(form.ControlCount(), 1000);
  // Steps of 111 give ten samples from 0 to 999, the first and the last control included.
  for (int i = 0; i < 1000; i += 111) {
    EXPECT_EQ(form.Controls(i)->Name(), u"l" + Utf8ToString(std::to_string(i)));
    EXPECT_EQ(form.Controls(i)->Tag(), i);
  }
}

}  // namespace
