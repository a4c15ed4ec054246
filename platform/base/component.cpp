#include "platform/base/component.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/base/properties.h"

namespace plat {

namespace {

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::unordered_map<uint64_t, Component*>& registry() {
  static std::unordered_map<uint64_t, Component*> r;
  return r;
}

std::atomic<uint64_t> next_id{1};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

Component::Component(Component* owner) : owner_(owner), id_(next_id++) {
  {
    std::lock_guard<std::mutex> lock(registry_mutex());
    registry()[id_] = this;
  }
  if (owner_) owner_->insert(this);
}

Component::~Component() {
  {
    std::lock_guard<std::mutex> lock(registry_mutex());
    registry().erase(id_);
  }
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
  if (name.empty()) return nullptr;
  for (Component* c : owned_)
    if (SameText(c->Name, name)) return c;
  return nullptr;
}

void Component::Notification(Component*, bool) {}

std::string Component::ClassName() const {
  return class_name_.empty() ? std::string(DefaultClassName()) : class_name_;
}

const PropList& Component::ComponentProps() {
  static const PropList props = {
      StringProp<Component>(
          "Name", [](const Component& c) { return c.Name; },
          [](Component& c, const std::string& v) { c.Name = v; }),
      IntProp<Component>(
          "Tag", [](const Component& c) { return int64_t(c.Tag); },
          [](Component& c, int64_t v) { c.Tag = intptr_t(v); }),
  };
  return props;
}

const PropList& Component::Published() const { return ComponentProps(); }

Component* Component::FromId(uint64_t id) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  auto it = registry().find(id);
  return it == registry().end() ? nullptr : it->second;
}

void Component::ReleaseLater() {
  const uint64_t id = id_;
  QTimer::singleShot(0, QCoreApplication::instance(), [id] {
    if (Component* c = FromId(id)) delete c;
  });
}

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
