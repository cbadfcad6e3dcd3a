#pragma once
// What a form class publishes to its layout: the fields that name layout components and the methods
// that the layout binds to events, by name. C++ has no such reflection, so each form class lists
// them once in a TFormClass table:
//
//   const TFormClass TMyForm::Class = {u"TMyForm", TMyForm::Fields, TMyForm::Methods};
//   constexpr TPublishedField TMyForm::Fields[] = {PUBLISHED_FIELD(TMyForm, OkBtn)};
//   constexpr TPublishedMethod TMyForm::Methods[] = {PUBLISHED_METHOD(TMyForm, OkBtnClick)};

#include <span>
#include <type_traits>

#include "platform/rtl/Object.h"

class TForm;
class TComponent;

struct TPublishedField {
  const char16_t* Name;
  // Stores the component in the form's field; false when the component is not of the field's class.
  bool (*Bind)(TForm* form, TComponent* component);
};

struct TPublishedMethod {
  const char16_t* Name;
  void (*Invoke)(TForm* form, TObject* sender);
};

struct TFormClass {
  // The class name; its layout is the RCDATA resource of that name (names compare without case).
  const char16_t* ClassName;
  std::span<const TPublishedField> Fields;
  std::span<const TPublishedMethod> Methods;
};

#define PUBLISHED_FIELD(Class, field)                                                   \
  TPublishedField {                                                                     \
    u"" #field, [](TForm* f, TComponent* c) {                                           \
      using Target = std::remove_pointer_t<decltype(static_cast<Class*>(f)->field)>;    \
      auto* typed = dynamic_cast<Target*>(c);                                           \
      if (!typed) return false;                                                         \
      static_cast<Class*>(f)->field = typed;                                            \
      return true;                                                                      \
    }                                                                                   \
  }

#define PUBLISHED_METHOD(Class, method) \
  TPublishedMethod { u"" #method, [](TForm* f, TObject* s) { static_cast<Class*>(f)->method(s); } }
