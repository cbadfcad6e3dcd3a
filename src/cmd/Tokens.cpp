/*
 * Checks the whole line, then splits it in one pass from left to right, each branch leaving i just
 * past what it took. On a refusal the result is false and tokens may already hold the earlier
 * words.
 */
#include "cmd/Tokens.h"

#include <utility>

namespace {

bool isSeparator(char16_t c) { return c == u' ' || c == u'\t'; }

// Characters with a meaning of their own to the Windows interpreter when they stand outside quotes.
bool isOperator(char16_t c) { return String(u"&|<^(),;=").find(c) != String::npos; }

bool refuse(String& error, String reason) {
  error = std::move(reason);
  return false;
}

}  // namespace

bool SplitLine(const String& line, std::vector<Token>& tokens, String& error) {
  tokens.clear();
  // This runs before any splitting, so these characters are refused inside quotes too.
  for (char16_t c : line) {
    if (c < 0x20 && c != u'\t') return refuse(error, u"control character in the line");
    if (c == u'%') return refuse(error, u"\"%\" is not supported");
  }
  size_t i = 0;
  while (i < line.size()) {
    if (isSeparator(line[i])) {
      ++i;
    } else if (line[i] == u'>') {
      tokens.push_back({Token::Redirect, u">"});
      ++i;
    } else if (line[i] == u'"') {
      const size_t close = line.find(u'"', i + 1);
      if (close == String::npos) return refuse(error, u"missing closing quote");
      if (close + 1 < line.size() && !isSeparator(line[close + 1]))
        return refuse(error, u"text right after a closing quote");
      // An empty pair of quotes still gives a Quoted token, with empty text; runStart requires one
      // as its first argument.
      tokens.push_back({Token::Quoted, line.substr(i + 1, close - i - 1)});
      i = close + 1;
    } else {
      Token word{Token::Bare, {}};
      // A ">" ends the word without being consumed, so a>b gives three tokens: a, > and b.
      for (; i < line.size() && !isSeparator(line[i]) && line[i] != u'>'; ++i) {
        if (line[i] == u'"') return refuse(error, u"quote inside a word");
        if (isOperator(line[i])) return refuse(error, u"\"" + String(1, line[i]) + u"\" is not supported");
        word.text += line[i];
      }
      tokens.push_back(std::move(word));
    }
  }
  return true;
}
