#pragma once
// What the layout stream knows of one published property: its name and the value the layout writer
// leaves out. Each control lists its own in stream order for the layout loader.

struct TPublishedProperty {
  const char16_t* Name;
  // The stream default as layout text, or null when the property has none and is always written.
  const char16_t* Default;
};
