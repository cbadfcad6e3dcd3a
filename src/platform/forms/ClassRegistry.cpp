/*
 * Keeps the map from class name to factory, property writer and base. Registration and lookup both
 * enter through ready(), which puts in the forms layer's classes once, and then hold the
 * registry's lock. Entries are never changed or removed once added, so the pointers handed out can
 * be read without that lock.
 */
#include "platform/forms/ClassRegistry.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/forms/FormsClasses.h"
#include "platform/rtl/Exceptions.h"

namespace {

struct Registry {
  std::mutex lock;
  // Nodes of a map stay where they are, so bases and callers may keep pointers to them.
  std::map<String, std::unique_ptr<TComponentClass>> classes;
};

Registry& registry() {
  // Never freed, so class pointers stay valid while static objects are destroyed.
  static Registry* r = new Registry;
  return *r;
}

void add(Registry& r, const String& Name, TComponentFactory Create, TPropertyWriter Write, const String& BaseName) {
  const TComponentClass* base = nullptr;
  if (!BaseName.empty()) {
    // The base must already be present, so a chain of bases cannot form a loop.
    auto it = r.classes.find(BaseName);
    if (it == r.classes.end()) throw EClassNotFound(u"Class " + BaseName + u" not found (base of " + Name + u")");
    base = it->second.get();
  }
  auto it = r.classes.find(Name);
  if (it != r.classes.end()) {
    const TComponentClass& known = *it->second;
    if (known.Create == Create && known.WriteProperty == Write && known.Base == base) return;
    throw EComponentError(u"Class " + Name + u" is already registered");
  }
  r.classes.emplace(Name, std::make_unique<TComponentClass>(TComponentClass{Name, Create, Write, base}));
}

// The forms layer's classes come first, so that every later class can name them as its base.
Registry& ready() {
  static std::once_flag once;
  Registry& r = registry();
  std::call_once(once, [&r] {
    // add() expects the lock to be held; calling RegisterComponentClass here instead would
    // re-enter call_once and deadlock.
    std::lock_guard guard(r.lock);
    for (const TFormsClassEntry& e : FormsClasses()) add(r, e.Name, e.Create, e.Write, e.Base ? e.Base : u"");
  });
  return r;
}

}  // namespace

void RegisterComponentClass(const String& Name, TComponentFactory Create, TPropertyWriter Write,
                            const String& BaseName) {
  if (Name.empty()) throw EComponentError(u"A component class needs a name");
  Registry& r = ready();
  std::lock_guard guard(r.lock);
  add(r, Name, Create, Write, BaseName);
}

const TComponentClass* FindComponentClass(const String& Name) {
  Registry& r = ready();
  std::lock_guard guard(r.lock);
  auto it = r.classes.find(Name);
  return it == r.classes.end() ? nullptr : it->second.get();
}

bool WriteComponentProperty(const TComponentClass& Class, TComponent* Instance, const TLayoutProperty& Property) {
  // The class's own writer goes first, so it can take over a property its base also declares.
  for (const TComponentClass* c = &Class; c; c = c->Base)
    if (c->WriteProperty && c->WriteProperty(Instance, Property)) return true;
  return false;
}
