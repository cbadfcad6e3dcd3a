#pragma once
// The component classes a layout can name, by class name: how to make one and how to write the
// properties the class itself declares. A class hands every property it does not know to its base
// class's writer, so TImgBtn needs to know only its own and reaches TImage's and TControl's through
// the chain. The forms layer registers its own classes on first use; other layers register theirs
// explicitly (a static library's self-registering objects would be dropped by the linker).

#include "platform/classes/Component.h"
#include "platform/forms/LayoutProperty.h"
#include "platform/rtl/String.h"

// Makes a component owned by AOwner.
using TComponentFactory = TComponent* (*)(TComponent* AOwner);
// Writes one property; false when the class does not declare it (its base may). Raises for a value
// the property does not take. Instance may be of any class: a writer checks that it is its own.
using TPropertyWriter = bool (*)(TComponent* Instance, const TLayoutProperty& Property);

// The factory of a class that layouts make with `new T(AOwner)`.
template <class T>
TComponent* CreateComponentOf(TComponent* AOwner) {
  return new T(AOwner);
}

// A registered class: its name, how to make one, its own writer and its base.
struct TComponentClass {
  String Name;
  // Null for a base class that layouts cannot make (TControl, TForm).
  TComponentFactory Create = nullptr;
  // Null for a class that declares no properties of its own.
  TPropertyWriter WriteProperty = nullptr;
  const TComponentClass* Base = nullptr;
};

// Registers a class under its name; BaseName (empty for a root class) must be registered already.
// Registering a name again with the same factory, writer and base changes nothing; with anything
// else it raises EComponentError. An unknown base raises EClassNotFound.
void RegisterComponentClass(const String& Name, TComponentFactory Create, TPropertyWriter Write,
                            const String& BaseName);
// The registered class of that name (compared exactly), or null.
const TComponentClass* FindComponentClass(const String& Name);
// Offers the property to the class's writer, then to each base's; false when none declares it.
bool WriteComponentProperty(const TComponentClass& Class, TComponent* Instance, const TLayoutProperty& Property);

