#pragma once
// The forms layer's own component classes, in base-first order, for the class registry to take in
// before its first use.

#include <span>

#include "platform/forms/ClassRegistry.h"

struct TFormsClassEntry {
  const char16_t* Name;
  TComponentFactory Create;
  TPropertyWriter Write;
  const char16_t* Base;  // null for the root of the chain
};

std::span<const TFormsClassEntry> FormsClasses();
