#pragma once
// Components in the system's style: an owner that frees what it owns, a Name and
// a Tag, and the loading state of a component being read from its stored form.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class Component {
 public:
  explicit Component(Component* owner = nullptr);
  virtual ~Component();  // frees the owned components, newest first
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Component* Owner() const { return owner_; }
  const std::vector<Component*>& Components() const { return owned_; }
  Component* FindComponent(const std::string& name) const;

  std::string Name;
  intptr_t Tag = 0;

  // True while the component is being loaded from its stored form.
  bool Loading() const { return loading_; }
  void SetLoading(bool loading) { loading_ = loading; }

  // Called on the owner when an owned component is freed.
  virtual void Notification(Component* component, bool inserted);

 private:
  void insert(Component* c);
  void remove(Component* c);

  Component* owner_;
  std::vector<Component*> owned_;
  bool loading_ = false;
  bool destroying_ = false;
};

}  // namespace plat
