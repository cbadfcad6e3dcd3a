#pragma once
// Splitting one script line into words the way the Windows interpreter would for the few forms we
// run, and refusing every piece of its syntax we do not run, so that nothing is ever read otherwise
// than that interpreter would read it.

#include <vector>

#include "platform/rtl/String.h"

struct Token {
  enum Kind { Bare, Quoted, Redirect };
  Kind kind = Bare;
  String text;  // without the quotes; ">" for a redirection
};

// Words are separated by spaces and tabs. A quoted word runs to the next double quote and must be
// followed by a separator or the line's end. An unquoted ">" is a redirection of its own. Refused,
// with the reason in error: control characters, "%" anywhere (the Windows interpreter would expand a
// variable there), and outside quotes the command separators and operators & | < ^ ( ) , ; = and a
// double quote inside a word.
bool SplitLine(const String& line, std::vector<Token>& tokens, String& error);
