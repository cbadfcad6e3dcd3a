#pragma once
// Ownership as the class library has it: a component owns the components created with it as owner
// and frees them, last created first, when it is freed itself.

#include <cstdint>
#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/String.h"

enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,    // being read from a layout
  csDesigning = 1u << 1,  // in a designer, not in the running program; the launcher never sets it
};

class TComponent : public TObject {
public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const String& Name() const { return name_; }
  void SetName(const String& name) { name_ = name; }
  intptr_t Tag() const { return tag_; }
  void SetTag(intptr_t tag) { tag_ = tag; }
  unsigned ComponentState() const { return state_; }
  void SetComponentState(unsigned state) { state_ = state; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int i) const { return components_.at(static_cast<size_t>(i)); }
  // The owned component of that name (compared exactly), or null.
  TComponent* FindComponent(const String& name) const;

private:
  void insert(TComponent* c) { components_.push_back(c); }
  void remove(TComponent* c);

  TComponent* owner_ = nullptr;
  String name_;
  intptr_t tag_ = 0;
  unsigned state_ = 0;
  std::vector<TComponent*> components_;
};
