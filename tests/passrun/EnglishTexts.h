/*
 * Fills a string list with fixed English texts, where a text's position in the array becomes its
 * index in the list, so inserting or moving a row changes what other indexes return.
 */
#pragma once
// The window's English text list, rows 0 to 17, as the engine reads it by index.

#include "platform/rtl/StringList.h"

inline void FillEnglishTexts(TStringList& lang) {
  static const char16_t* const rows[] = {
      u"LIBERATIONSERIF_BOLD|Liberation Serif",
      u"Checking files, please wait...",
      u"Checking ",
      u"Could not update files",
      u"Downloading ",
      u"Extracting ",
      u"Download complete, You may start the game",
      u"All files are up to date, You may start the game",
      u"Downloading updates list",
      u"Update Failed",
      u"Loading...",
      u"File Progress",
      u"Total Progress",
      u"Choose language:",
      u"Password",
      u"Remember me",
      (u"FILE IN USE!\n\nYour game is running or file is being used by a different application. Please "
       u"close the game first and try again!"),
      u"Path is case-sensitive - try to correct it.",
  };
  // Emptying the list first puts row 0 at index 0 even when the list already held texts.
  lang.Clear();
  for (const char16_t* row : rows) lang.Add(row);
}
