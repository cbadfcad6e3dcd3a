/*
 * Turns the text of one layout property into the value a property writer asks for, or raises
 * EReadError naming the component and property. The value readers take their text through Text(),
 * which refuses a picture; PictureBytes makes the opposite check and feeds ReadPng and, through
 * it, ReadPicture. The integer readers narrow the 64-bit result of AsInt64. The object keeps views
 * and a reference, so the layout's text and the form class must outlive it.
 */
#include "platform/forms/LayoutProperty.h"

#include <charconv>
#include <limits>

#include "platform/forms/Form.h"
#include "platform/forms/Published.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/PngImage.h"
#include "platform/os/Resources.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Values in messages are cut, so a damaged picture text does not fill the whole report.
constexpr size_t kShownValueChars = 64;

String shown(std::string_view text) {
  if (text.size() <= kShownValueChars) return Utf8ToString(text);
  return Utf8ToString(text.substr(0, kShownValueChars)) + u"...";
}

// Decimal with an optional sign and nothing else.
bool parseDecimal(std::string_view text, int64_t& out) {
  // from_chars accepts a minus but no plus, so one plus is taken off first; a second one is
  // refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (text.front() == '-' && text.size() == 1)) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // Both tests are needed: ec reports a number too large for 64 bits, ptr short of end reports
  // trailing characters as in "12px".
  return ec == std::errc() && ptr == end;
}

constexpr std::pair<std::string_view, TColor> kColorNames[] = {
    {"clBlack", clBlack},     {"clMaroon", clMaroon},   {"clGreen", clGreen},       {"clOlive", clOlive},
    {"clNavy", clNavy},       {"clPurple", clPurple},   {"clTeal", clTeal},         {"clGray", clGray},
    {"clSilver", clSilver},   {"clRed", clRed},         {"clLime", clLime},         {"clYellow", clYellow},
    {"clBlue", clBlue},       {"clFuchsia", clFuchsia}, {"clAqua", clAqua},         {"clWhite", clWhite},
    {"clNone", clNone},       {"clBtnFace", clBtnFace}, {"clWindow", clWindow},     {"clWindowText", clWindowText},
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Gives the digit's 6-bit value, or -1 outside the alphabet. Blanks and '=' also give -1, so
// DecodeBase64 deals with them before calling.
int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

TLayoutProperty::TLayoutProperty(TForm* Form, const TFormClass& Class, std::string_view Component,
                                 std::string_view Name, TLayoutValueKind Kind, std::string_view Text)
    : form_(Form), class_(Class), component_(Component), name_(Name), kind_(Kind), text_(Text) {}

void TLayoutProperty::Fail(const String& Detail) const {
  throw EReadError(u"Error reading " + Utf8ToString(component_) + u"." + Utf8ToString(name_) + u": " + Detail);
}

void TLayoutProperty::FailValue(std::string_view Reason) const {
  // For the text "yes" read as a boolean the detail becomes "Invalid property value yes (true or
  // false)".
  String detail = u"Invalid property value";
  detail += text_.empty() ? String(u" (empty)") : u" " + shown(text_);
  if (!Reason.empty()) detail += u" (" + Utf8ToString(Reason) + u")";
  Fail(detail);
}

// Empty text is passed on and each reader decides: AsString returns an empty string, the number
// readers fail, AsEvent gives no handler.
std::string_view TLayoutProperty::Text() const {
  if (kind_ != TLayoutValueKind::Text) Fail(u"Property " + Utf8ToString(name_) + u" takes a value, not a picture");
  return text_;
}

String TLayoutProperty::AsString() const { return Utf8ToString(Text()); }

int64_t TLayoutProperty::AsInt64() const {
  int64_t v = 0;
  if (!parseDecimal(Text(), v)) FailValue();
  return v;
}

int TLayoutProperty::AsInteger(int Min, int Max) const {
  const int64_t v = AsInt64();
  // Compared in 64 bits before the cast, so 4294967296 is refused rather than wrapped to 0.
  if (v < Min || v > Max) FailValue("not in " + std::to_string(Min) + ".." + std::to_string(Max));
  return static_cast<int>(v);
}

unsigned TLayoutProperty::AsUnsigned() const {
  const int64_t v = AsInt64();
  if (v < 0 || v > std::numeric_limits<unsigned>::max())
    FailValue("not in 0.." + std::to_string(std::numeric_limits<unsigned>::max()));
  return static_cast<unsigned>(v);
}

bool TLayoutProperty::AsBoolean() const {
  const std::string_view t = Text();
  if (t == "true") return true;
  if (t == "false") return false;
  FailValue("true or false");
}

TColor TLayoutProperty::AsColor() const {
  const std::string_view t = Text();
  // Names match exactly, case included; what matches none is tried as $ and hexadecimal digits,
  // then as a decimal.
  for (const auto& [name, color] : kColorNames)
    if (t == name) return color;
  if (!t.empty() && t.front() == '$') {
    const std::string_view digits = t.substr(1);
    uint32_t v = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, v, 16);
    // from_chars takes no "0x" here, and the length limit refuses a ninth digit even when it is a
    // leading zero. "$FF0000" gives 0xFF0000, which is blue, as the red byte is the lowest.
    if (digits.empty() || digits.size() > 8 || ec != std::errc() || ptr != end) FailValue("a colour");
    return static_cast<TColor>(v);
  }
  int64_t v = 0;
  if (!parseDecimal(t, v)) FailValue("a colour");
  if (v < std::numeric_limits<TColor>::min() || v > std::numeric_limits<TColor>::max()) FailValue("a colour");
  return static_cast<TColor>(v);
}

int TLayoutProperty::AsIdent(std::span<const TLayoutIdent> Idents) const {
  const std::string_view t = Text();
  for (const TLayoutIdent& id : Idents)
    if (t == id.Name) return id.Value;
  FailValue();
}

// The identifiers' values must be bit flags, since they are or-ed: with a = 1 and b = 4, "[a, b]"
// gives 5. Naming one twice changes nothing.
unsigned TLayoutProperty::AsSet(std::span<const TLayoutIdent> Idents) const {
  const std::string_view t = Text();
  // The length test comes first because front and back need a non-empty text and the substr below
  // needs both brackets.
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') FailValue("a set");
  std::string_view items = t.substr(1, t.size() - 2);
  // The empty set is settled before the loop, which would look up the empty item as a name. A
  // trailing comma, as in "[a,]", does reach the loop and fails there.
  if (trimmed(items).empty()) return 0;
  unsigned result = 0;
  while (true) {
    const size_t comma = items.find(',');
    // Without a further comma the count is npos and substr takes the rest, the last item.
    const std::string_view item = trimmed(items.substr(0, comma));
    bool known = false;
    for (const TLayoutIdent& id : Idents)
      if (item == id.Name) {
        result |= static_cast<unsigned>(id.Value);
        known = true;
      }
    if (!known) FailValue("a set");
    if (comma == std::string_view::npos) break;
    items.remove_prefix(comma + 1);
  }
  return result;
}

TNotifyEvent TLayoutProperty::AsEvent() const {
  const std::string_view t = Text();
  if (t.empty()) return nullptr;
  const String name = Utf8ToString(t);
  for (const TPublishedMethod& m : class_.Methods)
    if (m.Name == name) {
      // The handler captures copies of the form pointer and the function, not this property
      // object, which is gone once its element is read. The form must still exist whenever the
      // event fires.
      TForm* form = form_;
      auto invoke = m.Invoke;
      return [form, invoke](TObject* Sender) { invoke(form, Sender); };
    }
  Fail(u"Invalid method " + shown(t));
}

std::vector<uint8_t> TLayoutProperty::PictureBytes() const {
  if (kind_ == TLayoutValueKind::Text)
    Fail(u"Property " + Utf8ToString(name_) + u" takes a picture: a resource or png attribute");
  if (kind_ == TLayoutValueKind::Resource) {
    const String name = Utf8ToString(text_);
    HRSRC res = FindResourceW(HInstance, name.c_str(), RT_RCDATA);
    if (!res) Fail(u"Resource " + shown(text_) + u" not found");
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(HInstance, res)));
    return std::vector<uint8_t>(data, data + SizeofResource(HInstance, res));
  }
  std::vector<uint8_t> bytes;
  size_t offset = 0;
  if (!DecodeBase64(text_, bytes, offset))
    Fail(u"Invalid base64 picture data at character " + Utf8ToString(std::to_string(offset)));
  return bytes;
}

void TLayoutProperty::ReadPng(TPngImage& Png) const {
  // Kept outside the try: a Fail from PictureBytes already names the property and would otherwise
  // be wrapped a second time.
  const std::vector<uint8_t> bytes = PictureBytes();
  try {
    Png.LoadFromBytes(bytes.data(), bytes.size());
  } catch (const Exception& e) {
    Fail(e.Message());
  }
}

void TLayoutProperty::ReadPicture(TPicture& Picture) const {
  // The PNG is read into a local image first, so bytes that fail to load leave Picture untouched.
  TPngImage png;
  ReadPng(png);
  Picture.Assign(&png);
}

// Collects 6 bits per digit in acc and emits a byte whenever 8 are there. "TQ==" gives 19 and 16,
// so acc is 1232 with 12 bits: the upper 8 are the byte 77, and 4 zero bits remain.
bool DecodeBase64(std::string_view Text, std::vector<uint8_t>& Out, size_t& Offset) {
  Out.clear();
  // An estimate to avoid regrowth: blanks and padding make the result shorter, missing padding can
  // make it slightly longer.
  Out.reserve(Text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  size_t digits = 0, padding = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (isBlank(c)) continue;
    // Set before the character is judged, so a return from inside the loop leaves Offset on the
    // offending one.
    Offset = i;
    // A remainder of 1 means '=' would open a group: "TWFu=" fails here with 4 + 1. "T=" passes
    // this test and is refused after the loop for its single digit.
    if (c == '=') {
      // Padding closes a group of four: one or two of them after two or three digits.
      if (++padding > 2 || (digits + padding) % 4 == 1) return false;
      continue;
    }
    const int d = base64Digit(c);
    if (d < 0 || padding > 0) return false;
    ++digits;
    acc = (acc << 6) | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      Out.push_back(static_cast<uint8_t>(acc >> bits));
      // Drops the bits already emitted. At most 6 stay, so acc never overflows, and what is left
      // at the end can be tested: "TR==" leaves 1 and is refused.
      acc &= (1u << bits) - 1;
    }
  }
  // Faults found from here on concern the text as a whole, so they are reported at its end.
  Offset = Text.size();
  // A lone digit holds no whole byte; padding, when present, must complete the group.
  if (digits % 4 == 1) return false;
  // Padding may be left out altogether, but not half: "TQ" is accepted, "TQ=" is not.
  if (padding > 0 && (digits + padding) % 4 != 0) return false;
  // The bits left over must be zero, or the text was not made by an encoder.
  return acc == 0;
}
