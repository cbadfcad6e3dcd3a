#pragma once
// Forms made from their layouts: the XML documents that state a form's properties, the components
// on it (created by class name through the class registry, in document order) and which of the
// form class's published methods handle their events. The document's format:
//
//   <object class="TMainForm" name="MainForm">           the form itself
//     <property name="Caption" value="Drakmoor"/>         applied in document order
//     <object class="TImage" name="background">           a component owned by the form, parented
//       <property name="Picture" resource="BACKGROUND"/>  to the enclosing windowed control
//     </object>
//   </object>
//
// A property has exactly one of value (text), resource (an RCDATA resource holding PNG bytes) or png
// (base64 PNG bytes). Every fault raises an exception of the class library that names the
// component and the property; components made before the fault stay owned by the form.

#include <string_view>

#include "platform/forms/Published.h"

class TForm;

// Objects nest at most this deep below the form; layouts are flat, a deeper one is damaged.
inline constexpr int kLayoutMaxDepth = 64;

// Reads the layout from the RCDATA resource named cls.ClassName (EResNotFound when there is none).
void ReadFormLayout(TForm* form, const TFormClass& cls);
// Reads the layout from the document: the form's properties and name, its components, the fields
// of cls.Fields that name them and the events bound to cls.Methods. The form is csLoading meanwhile.
void LoadFormLayout(TForm* form, const TFormClass& cls, std::string_view xml);
