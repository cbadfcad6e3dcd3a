#pragma once
// One property element of a layout as the property writers of the component classes see it: its
// name and the readers that turn its text into the kinds of value the classes take. Every reader
// checks its text strictly and raises EReadError "Error reading <component>.<property>: ..." for
// anything else, so a writer never sees a half-understood value.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/String.h"

class TForm;
class TPicture;
class TPngImage;
struct TFormClass;

// Which attribute carries the property's value.
enum class TLayoutValueKind { Text, Resource, Png };

// An identifier of an enumeration or set as the layout writes it, with its value.
struct TLayoutIdent {
  std::string_view Name;
  int Value;
};

// The range the layouts allow for positions and sizes: the window system's 16-bit coordinates.
inline constexpr int kLayoutCoordMin = -32768;
inline constexpr int kLayoutCoordMax = 32767;

class TLayoutProperty {
public:
  // Names are the layout's UTF-8 text; the form and its class give the events their methods.
  TLayoutProperty(TForm* Form, const TFormClass& Class, std::string_view Component, std::string_view Name,
                  TLayoutValueKind Kind, std::string_view Text);

  // "Left", "Font.Height": the name as the layout writes it.
  std::string_view Name() const { return name_; }
  // The name of the component the property belongs to, for messages.
  std::string_view Component() const { return component_; }
  // Whether the value came as text or as a picture.
  TLayoutValueKind Kind() const { return kind_; }

  // Any text, as it stands.
  String AsString() const;
  // Decimal, optional sign, no blanks; Min..Max.
  int AsInteger(int Min = INT32_MIN, int Max = INT32_MAX) const;
  int64_t AsInt64() const;
  unsigned AsUnsigned() const;
  bool AsBoolean() const;
  // A clXxx name, $ followed by up to 8 hexadecimal digits (0x00BBGGRR), or a 32-bit decimal.
  TColor AsColor() const;
  // One of the identifiers; its value.
  int AsIdent(std::span<const TLayoutIdent> Idents) const;
  // "[a,b]" of the identifiers (blanks around them allowed, "[]" empty): the or of their values.
  unsigned AsSet(std::span<const TLayoutIdent> Idents) const;
  // The handler the name stands for: the form class's published method of that exact name, called
  // on the form with the event's sender; an empty value is no handler.
  TNotifyEvent AsEvent() const;

  // The picture's PNG bytes, from the named RCDATA resource or from the base64 text.
  std::vector<uint8_t> PictureBytes() const;
  // Reads the PNG straight into the object (its own load, no setter).
  void ReadPng(TPngImage& Png) const;
  // Replaces the picture's graphic by the PNG, read through a TPngImage.
  void ReadPicture(TPicture& Picture) const;

  // Raises EReadError "Error reading <component>.<property>: <Detail>".
  [[noreturn]] void Fail(const String& Detail) const;
  // Fail with "Invalid property value <text>" and an optional reason in brackets.
  [[noreturn]] void FailValue(std::string_view Reason = {}) const;
  // The text of a value attribute; Fail when the property came with a picture instead.
  std::string_view Text() const;

private:
  TForm* form_;
  const TFormClass& class_;
  std::string_view component_;
  std::string_view name_;
  TLayoutValueKind kind_;
  std::string_view text_;
};

// Decodes base64 (ASCII blanks anywhere are skipped, padding only at the end); false for anything
// else, with Offset the index of the first character that is wrong.
bool DecodeBase64(std::string_view Text, std::vector<uint8_t>& Out, size_t& Offset);
