#pragma once
// Comparison of texts as the user expects them sorted: by the rules of the user's locale, with letter
// case ignored.

#include <string_view>

// Less than, equal to or greater than 0. Texts that differ only in case are equal, and no others:
// texts that the locale's rules put level (such as "a" and a full-width "a") are ordered by their
// characters. An empty text sorts before every other. Safe to call from any thread.
int CompareTextLocale(std::u16string_view a, std::u16string_view b);
