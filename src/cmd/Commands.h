#pragma once
// The commands the self-update script uses, and nothing else: a table of names, each with a strict
// check of its words and the platform call that does its work.

#include <vector>

#include "cmd/Tokens.h"
#include "platform/rtl/String.h"

// What one line leaves for the lines after it.
struct ScriptState {
  bool utf8 = false;  // after "chcp 65001"; before it lines are in the ANSI code page
};

// Runs a line already split into words (at least one). False, with the reason, when the command
// failed, is not written in a form we run, or is not one of ours.
bool RunCommand(const std::vector<Token>& words, ScriptState& state, String& reason);
