#include "platform/ui/component.h"

#include <algorithm>

namespace plat {

Component::Component(Component* owner) : owner_(owner) {
  if (owner_) owner_->insert(this);
}

Component::~Component() {
  destroying_ = true;
  while (!owned_.empty()) {
    Component* c = owned_.back();
    owned_.pop_back();
    c->owner_ = nullptr;
    delete c;
  }
  if (owner_) owner_->remove(this);
}

Component* Component::FindComponent(const std::string& name) const {
  for (Component* c : owned_)
    if (c->Name == name) return c;
  return nullptr;
}

void Component::Notification(Component*, bool) {}

void Component::insert(Component* c) {
  owned_.push_back(c);
  Notification(c, true);
}

void Component::remove(Component* c) {
  auto it = std::find(owned_.begin(), owned_.end(), c);
  if (it != owned_.end()) owned_.erase(it);
  if (!destroying_) Notification(c, false);
}

}  // namespace plat
