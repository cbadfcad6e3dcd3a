/*
 * Keeps the ownership tree consistent: a component registers with its owner when built, and when
 * destroyed frees what it owns before unregistering, so one deleted early is not freed again by
 * its owner.
 */
#include "platform/classes/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_) owner_->insert(this);
}

TComponent::~TComponent() {
  // Each owned component leaves the list itself while it is freed.
  while (!components_.empty()) delete components_.back();
  if (owner_) owner_->remove(this);
}

TComponent* TComponent::FindComponent(const String& name) const {
  for (TComponent* c : components_)
    if (c->Name() == name) return c;
  return nullptr;
}

void TComponent::remove(TComponent* c) {
  auto it = std::find(components_.begin(), components_.end(), c);
  if (it != components_.end()) components_.erase(it);
}
