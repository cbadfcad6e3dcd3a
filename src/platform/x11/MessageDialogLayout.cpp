#include "platform/x11/MessageDialogLayout.h"

#include <algorithm>

#include "platform/graphics/Canvas.h"
#include "platform/os/MessageBox.h"

namespace {

// Answers of the button sets the platform has beyond what MessageBox.h names.
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr unsigned kAbortRetryIgnore = 0x2;
constexpr unsigned kYesNoCancel = 0x3;
constexpr unsigned kRetryCancel = 0x5;

constexpr char16_t kEllipsis = u'\u2026';
// No line of a box holds this many code units; longer runs are never measured whole, so a huge
// unbroken text costs time in proportion to its length, not its square.
constexpr size_t kLongestLine = 1024;
// How many average characters a line holds before it wraps.
constexpr int kLineChars = 60;

// Dialog metrics in pixels, those of the platform's boxes at 96 dots per inch.
constexpr int kPad = 20;          // around the icon and the text
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;      // between icon and text
constexpr int kStripPad = 11;     // around the buttons in their strip
constexpr int kButtonGap = 8;
constexpr int kButtonMinWidth = 75;
constexpr int kButtonMinHeight = 23;
constexpr int kButtonTextPad = 20;
constexpr int kMinWidth = 180;

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether cutting before `pos` would split a surrogate pair.
bool splitsPair(std::u16string_view s, size_t pos) { return pos > 0 && pos < s.size() && isLow(s[pos]) && isHigh(s[pos - 1]); }

// The end of the longest run from `start` that fits maxWidth, at least one character.
size_t fitCharacters(std::u16string_view para, size_t start, int maxWidth, const TTextMeasure& measure) {
  auto fits = [&](size_t end) { return measure(para.substr(start, end - start)) <= maxWidth; };
  size_t lo = start + 1;
  size_t hi = std::min(para.size(), start + kLongestLine);
  if (lo >= hi || fits(hi)) {
    lo = hi;
  } else {
    // lo is taken even when it does not fit: every line shows something.
    while (lo + 1 < hi) {
      size_t mid = lo + (hi - lo) / 2;
      (fits(mid) ? lo : hi) = mid;
    }
  }
  if (splitsPair(para, lo)) lo = lo - 1 > start ? lo - 1 : lo + 1;
  return lo;
}

// Appends the lines of one paragraph (text without breaks); false when maxLines was reached with
// text left over.
bool wrapParagraph(std::u16string_view para, int maxWidth, const TTextMeasure& measure, size_t maxLines,
                   std::vector<String>& lines) {
  const size_t n = para.size();
  size_t s = 0;
  do {
    if (lines.size() == maxLines) return false;
    // A wrapped line does not begin with the spaces it was broken at.
    if (s > 0)
      while (s < n && para[s] == u' ') ++s;
    if (s > 0 && s == n) break;
    std::u16string_view rest = para.substr(s);
    if (rest.size() <= kLongestLine && measure(rest) <= maxWidth) {
      lines.emplace_back(rest);
      break;
    }
    size_t lineEnd = std::u16string_view::npos;
    for (size_t pos = s; pos < n;) {
      size_t w = pos;
      while (w < n && para[w] == u' ') ++w;
      while (w < n && para[w] != u' ') ++w;
      if (w - s > kLongestLine || measure(para.substr(s, w - s)) > maxWidth) break;
      lineEnd = pos = w;
    }
    if (lineEnd == std::u16string_view::npos || lineEnd == s) lineEnd = fitCharacters(para, s, maxWidth, measure);
    lines.emplace_back(para.substr(s, lineEnd - s));
    s = lineEnd;
  } while (s < n);
  return true;
}

// Spaces for tabs: the text face draws nothing sensible for a tab.
String expandTabs(const String& text) {
  if (text.find(u'\t') == String::npos) return text;
  String out;
  out.reserve(text.size() + 16);
  for (char16_t c : text) {
    if (c == u'\t')
      out.append(4, u' ');
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

std::vector<TDialogButton> DialogButtons(unsigned type) {
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return {{u"OK", IDOK}, {u"Cancel", IDCANCEL}};
    case kAbortRetryIgnore:
      return {{u"Abort", kIdAbort}, {u"Retry", kIdRetry}, {u"Ignore", kIdIgnore}};
    case kYesNoCancel:
      return {{u"Yes", IDYES}, {u"No", IDNO}, {u"Cancel", IDCANCEL}};
    case MB_YESNO:
      return {{u"Yes", IDYES}, {u"No", IDNO}};
    case kRetryCancel:
      return {{u"Retry", kIdRetry}, {u"Cancel", IDCANCEL}};
    default:
      return {{u"OK", IDOK}};
  }
}

int DialogCancelResult(unsigned type) {
  const std::vector<TDialogButton> buttons = DialogButtons(type);
  for (const TDialogButton& b : buttons)
    if (b.result == IDCANCEL) return IDCANCEL;
  // An OK-only box closes with OK; boxes that ask a question without Cancel must be answered.
  return buttons.size() == 1 ? buttons[0].result : 0;
}

TDialogIcon DialogIcon(unsigned type) {
  switch (type & 0xF0) {
    case MB_ICONERROR:
      return TDialogIcon::Error;
    case MB_ICONQUESTION:
      return TDialogIcon::Question;
    case MB_ICONWARNING:
      return TDialogIcon::Warning;
    case MB_ICONINFORMATION:
      return TDialogIcon::Information;
    default:
      return TDialogIcon::NoIcon;
  }
}

std::vector<String> WrapDialogText(const String& raw, int maxWidth, const TTextMeasure& measure, size_t maxLines) {
  std::vector<String> lines;
  if (maxLines == 0) return lines;
  const String text = expandTabs(raw);
  std::u16string_view all(text);
  size_t start = 0;
  bool complete = true;
  while (complete) {
    size_t brk = all.find_first_of(u"\r\n", start);
    std::u16string_view para = all.substr(start, brk == std::u16string_view::npos ? std::u16string_view::npos : brk - start);
    complete = wrapParagraph(para, maxWidth, measure, maxLines, lines);
    if (brk == std::u16string_view::npos) break;
    start = brk + ((all[brk] == u'\r' && brk + 1 < all.size() && all[brk + 1] == u'\n') ? 2 : 1);
  }
  if (!complete && !lines.empty()) {
    String& last = lines.back();
    auto trimSpaces = [&last] {
      while (!last.empty() && last.back() == u' ') last.pop_back();
    };
    trimSpaces();
    while (!last.empty() && measure(last + kEllipsis) > maxWidth) {
      last.pop_back();
      if (!last.empty() && isHigh(last.back())) last.pop_back();
      trimSpaces();
    }
    last.push_back(kEllipsis);
  }
  return lines;
}

void SetDialogFont(TCanvas& canvas) {
  TFont* font = canvas.Font();
  font->SetName(u"Sans");
  font->SetHeight(-13);
  font->SetStyle(0);
  font->SetColor(RGB(0, 0, 0));
}

TDialogLayout LayoutMessageDialog(const String& text, unsigned type, TCanvas& canvas, int maxWidth, int maxHeight) {
  TDialogLayout l;
  TTextMeasure measure = [&canvas](std::u16string_view s) { return canvas.TextExtent(String(s)).cx; };

  l.icon = DialogIcon(type);
  l.buttons = DialogButtons(type);
  l.lineHeight = std::max(1, canvas.TextExtent(u"Ag").cy);
  const int alphabet = canvas.TextExtent(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").cx;
  const int averageChar = std::max(1, (alphabet + 26) / 52);

  // The strip of buttons: all as wide as the widest caption needs, right-aligned.
  int buttonWidth = kButtonMinWidth;
  for (const TDialogButton& b : l.buttons)
    buttonWidth = std::max(buttonWidth, canvas.TextExtent(b.caption).cx + kButtonTextPad);
  const int buttonHeight = std::max(kButtonMinHeight, l.lineHeight + 8);
  const int count = static_cast<int>(l.buttons.size());
  const int buttonsWidth = count * buttonWidth + (count - 1) * kButtonGap;
  const int stripHeight = buttonHeight + 2 * kStripPad;

  const int textLeft = l.icon == TDialogIcon::NoIcon ? kPad : kPad + kIconSize + kIconGap;
  maxWidth = std::max(maxWidth, buttonsWidth + 2 * kStripPad);
  const int wrapWidth = std::max(averageChar, std::min(kLineChars * averageChar, maxWidth - textLeft - kPad));
  const int roomForLines = (maxHeight - stripHeight - 2 * kPad) / l.lineHeight;
  l.lines = WrapDialogText(text, wrapWidth, measure, static_cast<size_t>(std::max(1, roomForLines)));

  int textWidth = 0;
  for (const String& line : l.lines) textWidth = std::max(textWidth, measure(line));
  textWidth = std::min(textWidth, wrapWidth);
  const int textHeight = static_cast<int>(l.lines.size()) * l.lineHeight;
  const int iconHeight = l.icon == TDialogIcon::NoIcon ? 0 : kIconSize;
  const int contentHeight = std::max(textHeight, iconHeight);

  l.width = std::min(maxWidth, std::max({kMinWidth, textLeft + textWidth + kPad, buttonsWidth + 2 * kStripPad}));
  l.height = 2 * kPad + contentHeight + stripHeight;

  if (l.icon != TDialogIcon::NoIcon) l.iconRect = Bounds(kPad, kPad, kIconSize, kIconSize);
  // A text lower than the icon stands centred beside it.
  const int textTop = kPad + (contentHeight - textHeight) / 2;
  l.textRect = Bounds(textLeft, textTop, textWidth, textHeight);

  l.buttonStrip = Rect(0, l.height - stripHeight, l.width, l.height);
  int x = l.width - kStripPad - buttonsWidth;
  for (int i = 0; i < count; ++i) {
    l.buttonRects.push_back(Bounds(x, l.buttonStrip.Top + kStripPad, buttonWidth, buttonHeight));
    x += buttonWidth + kButtonGap;
  }
  return l;
}

int DialogButtonAt(const TDialogLayout& layout, int x, int y) {
  for (size_t i = 0; i < layout.buttonRects.size(); ++i)
    if (layout.buttonRects[i].Contains({x, y})) return static_cast<int>(i);
  return -1;
}
