/*
 * Builds a form from an XML layout in one walk over the parsed tree. ReadFormLayout fetches the
 * resource bytes for LoadFormLayout, which parses them, insists on a single root object and hands
 * it to a Loader. The Loader names the form and then takes the children in document order: a
 * property is wrapped in a TLayoutProperty for the registry's writer, a nested object becomes a
 * component and is read by the same walk. Names and values are views into the parsed document,
 * which must outlive the Loader. A fault ends the walk by exception and leaves the properties
 * already written as they are.
 */
#include "platform/forms/LayoutLoader.h"

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "platform/forms/ClassRegistry.h"
#include "platform/forms/Form.h"
#include "platform/os/Resources.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Component names are identifiers, as the form class's fields are.
bool isIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

String u16(std::string_view s) { return Utf8ToString(s); }

String upper(const char16_t* s) {
  String r = s;
  for (char16_t& c : r)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return r;
}

// The form and its components are csLoading while the layout is read, and not after, also when
// reading fails.
class LoadingState {
public:
  explicit LoadingState(TForm* form) { add(form); }
  ~LoadingState() {
    for (TComponent* c : loading_) c->SetComponentState(c->ComponentState() & ~csLoading);
  }
  LoadingState(const LoadingState&) = delete;
  LoadingState& operator=(const LoadingState&) = delete;
  void add(TComponent* c) {
    c->SetComponentState(c->ComponentState() | csLoading);
    loading_.push_back(c);
  }

private:
  // Plain pointers, not owned: each component must stay alive until the destructor has cleared its
  // flag, after the whole layout is read.
  std::vector<TComponent*> loading_;
};

// Reads one layout into one form. Constructing it already sets csLoading on the form through
// state_, and destroying it clears the flag from the form and each component added since.
class Loader {
public:
  Loader(TForm* form, const TFormClass& cls) : form_(form), cls_(cls), state_(form) {}

  void readRoot(const pugi::xml_node& root) {
    const String className = cls_.ClassName;
    std::string_view klass, name;
    readObjectAttributes(root, className, klass, name);
    // Checked before the form is named or any property is written, so a layout for another class
    // changes neither.
    if (u16(klass) != className)
      throw EReadError(u"Error reading " + className + u": the layout's root object is of class " + u16(klass) +
                       u", not " + className);
    if (!isIdentifier(name))
      throw EComponentError(u"'" + u16(name) + u"' is not a valid component name (the root of " + className + u")");
    form_->SetName(u16(name));
    // The form's own properties go through the registration of TForm, whatever class the form has;
    // cls_ adds just the fields and methods. TForm must therefore be registered before a layout is
    // read.
    const TComponentClass* formClass = FindComponentClass(u"TForm");
    readContent(root, form_, *formClass, name, 0);
  }

private:
  // The object element's class and name; no other attribute belongs there.
  void readObjectAttributes(const pugi::xml_node& node, const String& where, std::string_view& klass,
                            std::string_view& name) {
    bool hasClass = false, hasName = false;
    for (const pugi::xml_attribute& a : node.attributes()) {
      const std::string_view an = a.name();
      // A repeated class or name fails its has-test and ends in the last branch as an unexpected
      // attribute.
      if (an == "class" && !hasClass) {
        klass = a.value();
        hasClass = true;
      } else if (an == "name" && !hasName) {
        name = a.value();
        hasName = true;
      } else {
        throw EReadError(u"Error reading " + (hasName ? u16(name) : where) + u": unexpected attribute " + u16(an) +
                         u" of an object");
      }
    }
    if (!hasClass) throw EReadError(u"Error reading " + (hasName ? u16(name) : where) + u": an object without class");
    if (!hasName) throw EReadError(u"Error reading " + where + u": an object of class " + u16(klass) + u" without name");
  }

  // The properties and components of one object, in document order.
  void readContent(const pugi::xml_node& node, TComponent* instance, const TComponentClass& klass,
                   std::string_view name, int depth) {
    // depth is that of the object being read, 0 for the form; nested objects are read with one
    // more.
    for (const pugi::xml_node& child : node.children()) {
      // The default parse options drop comments and text made of blanks alone, so indentation
      // never gets here; a node that is no element is real text or CDATA.
      if (child.type() != pugi::node_element)
        throw EReadError(u"Error reading " + u16(name) + u": unexpected text in the object");
      const std::string_view tag = child.name();
      if (tag == "property")
        readProperty(child, instance, klass, name);
      else if (tag == "object")
        readObject(child, instance, name, depth + 1);
      else
        throw EReadError(u"Error reading " + u16(name) + u": unexpected element <" + u16(tag) + u">");
    }
  }

  void readObject(const pugi::xml_node& node, TComponent* enclosing, std::string_view enclosingName, int depth) {
    std::string_view klassName, name;
    readObjectAttributes(node, u16(enclosingName), klassName, name);
    const String compName = u16(name);
    // Tested before anything is created, which also bounds the recursion between readContent and
    // readObject: depth 64 is still read, 65 raises.
    if (depth > kLayoutMaxDepth)
      throw EReadError(u"Error reading " + compName + u": objects nest deeper than " +
                       u16(std::to_string(kLayoutMaxDepth)) + u" levels");
    if (!isIdentifier(name)) throw EComponentError(u"'" + compName + u"' is not a valid component name");
    const TComponentClass* klass = FindComponentClass(u16(klassName));
    if (!klass) throw EClassNotFound(u"Class " + u16(klassName) + u" not found (component " + compName + u")");
    if (!klass->Create)
      throw EClassNotFound(u"Class " + klass->Name + u" cannot be made by a layout (component " + compName + u")");
    // Looked up across the form, not just in the enclosing object, and before Create, so a
    // duplicate name makes no second component.
    if (form_->FindComponent(compName)) throw EComponentError(u"A component named " + compName + u" already exists");

    // The order matters: bindField finds the field by the component's name, so the name comes
    // first, and the parent is set before readContent so that property writers work on a control
    // already in its place.
    TComponent* instance = klass->Create(form_);
    instance->SetName(compName);
    state_.add(instance);
    bindField(instance, klass->Name);
    // Only controls need a parent. Other components are owned by the form and may lie in any
    // object.
    if (auto* control = dynamic_cast<TControl*>(instance)) {
      auto* parent = dynamic_cast<TWinControl*>(enclosing);
      if (!parent)
        throw EComponentError(u"Control " + compName + u" has no parent window (it lies in " + u16(enclosingName) +
                              u", which holds no controls)");
      control->SetParent(parent);
    }
    readContent(node, instance, *klass, name, depth);
  }

  // The form class's field of the component's name, if it has one, takes the component.
  void bindField(TComponent* instance, const String& klass) {
    const String& name = instance->Name();
    // The first field of that name decides. A component without a field is no error; a field that
    // refuses the component is.
    for (const TPublishedField& f : cls_.Fields) {
      if (f.Name != name) continue;
      if (!f.Bind(form_, instance))
        throw EReadError(u"Error reading " + name + u": field " + name + u" of " + String(cls_.ClassName) +
                         u" cannot hold a component of class " + klass);
      return;
    }
  }

  void readProperty(const pugi::xml_node& node, TComponent* instance, const TComponentClass& klass,
                    std::string_view component) {
    std::string_view name, text;
    bool hasName = false;
    // Counts every attribute except the first name, unknown ones too. The checks wait until the
    // loop is done, so the messages can name the property even when name is written last. With
    // value and png both present the count is 2 and the property is refused.
    int values = 0;
    TLayoutValueKind kind = TLayoutValueKind::Text;
    String unexpected;
    for (const pugi::xml_attribute& a : node.attributes()) {
      const std::string_view an = a.name();
      if (an == "name" && !hasName) {
        name = a.value();
        hasName = true;
        continue;
      }
      if (an == "value")
        kind = TLayoutValueKind::Text;
      else if (an == "resource")
        kind = TLayoutValueKind::Resource;
      else if (an == "png")
        kind = TLayoutValueKind::Png;
      else if (unexpected.empty())
        unexpected = u16(an);
      ++values;
      text = a.value();
    }
    if (name.empty()) throw EReadError(u"Error reading " + u16(component) + u": a property without name");
    // Made before the remaining checks because its Fail puts the component and property in front
    // of the message.
    const TLayoutProperty p(form_, cls_, component, name, kind, text);
    if (!unexpected.empty()) p.Fail(u"unexpected attribute " + unexpected + u" of a property");
    if (values != 1) p.Fail(u"a property takes exactly one of value, resource or png");
    if (node.first_child()) p.Fail(u"a property holds no content");
    try {
      // False means the class has no property of that name. The Fail raised here lies inside the
      // try and leaves through the first handler.
      if (!WriteComponentProperty(klass, instance, p)) p.Fail(u"Property " + u16(name) + u" does not exist");
    } catch (const EReadError&) {
      // These errors pass unchanged. Caught below instead, a message from Fail would get its
      // "Error reading" prefix twice.
      throw;
    } catch (const Exception& e) {
      // A setter's own refusal, told with the place it came from.
      p.Fail(e.Message());
    }
  }

  TForm* form_;
  const TFormClass& cls_;
  LoadingState state_;
};

}  // namespace

void ReadFormLayout(TForm* form, const TFormClass& cls) {
  HRSRC res = FindResourceW(HInstance, cls.ClassName, RT_RCDATA);
  if (!res) throw EResNotFound(u"Resource " + upper(cls.ClassName) + u" not found");
  // The bytes belong to the loaded module, so a view of them is enough and nothing is released.
  const auto* data = static_cast<const char*>(LockResource(LoadResource(HInstance, res)));
  LoadFormLayout(form, cls, std::string_view(data, SizeofResource(HInstance, res)));
}

void LoadFormLayout(TForm* form, const TFormClass& cls, std::string_view xml) {
  const String className = cls.ClassName;
  pugi::xml_document doc;
  // load_buffer parses its own copy, so xml need not outlive this call. The encoding is fixed to
  // UTF-8 rather than detected.
  const pugi::xml_parse_result result =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result)
    throw EReadError(u"Error reading " + className + u": damaged layout (" + u16(result.description()) +
                     u" at offset " + u16(std::to_string(result.offset)) + u")");
  pugi::xml_node root;
  for (const pugi::xml_node& n : doc.children()) {
    // root is still empty for the first node, so a second top-level element fails here as well as
    // stray content.
    if (n.type() != pugi::node_element || root)
      throw EReadError(u"Error reading " + className + u": a layout holds one object and nothing else");
    root = n;
  }
  if (!root || std::string_view(root.name()) != "object")
    throw EReadError(u"Error reading " + className + u": a layout's root is an object element");
  // The Loader is a temporary: it is gone, and csLoading cleared, at the end of this statement,
  // while doc still holds the text its views point to.
  Loader(form, cls).readRoot(root);
}
