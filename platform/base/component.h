#pragma once
// Components: an owner that frees what it owns, a Name and
// a Tag, and the loading state of a component being read from its stored form.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct PropInfo;
using PropList = std::vector<PropInfo>;

class Component {
 public:
  explicit Component(Component* owner = nullptr);
  virtual ~Component();  // frees the owned components, newest first
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Component* Owner() const { return owner_; }
  const std::vector<Component*>& Components() const { return owned_; }
  int ComponentCount() const { return int(owned_.size()); }
  // By name, ignoring the case of ASCII letters.
  Component* FindComponent(const std::string& name) const;

  std::string Name;
  intptr_t Tag = 0;

  // True while the component is being loaded from its stored form.
  bool Loading() const { return loading_; }
  void SetLoading(bool loading) { loading_ = loading; }

  // Called on the owner when an owned component is freed.
  virtual void Notification(Component* component, bool inserted);

  // The platform's class name of the kind ("TButton"); a factory may relabel it.
  std::string ClassName() const;
  void SetClassName(std::string name) { class_name_ = std::move(name); }

  // The published properties of the kind, for access by name (properties.h).
  virtual const PropList& Published() const;
  static const PropList& ComponentProps();

  // A number that is never reused while the process runs, and the look-up of a
  // live component by it.
  uint64_t Id() const { return id_; }
  static Component* FromId(uint64_t id);
  static bool Alive(uint64_t id) { return FromId(id) != nullptr; }

  // Frees the component from the event loop, after the current handler returns.
  // Nothing happens when something else frees it first.
  void ReleaseLater();

 protected:
  virtual const char* DefaultClassName() const { return "TComponent"; }

 private:
  void insert(Component* c);
  void remove(Component* c);

  Component* owner_;
  std::vector<Component*> owned_;
  bool loading_ = false;
  bool destroying_ = false;
  uint64_t id_ = 0;
  std::string class_name_;
};

// ASCII case-insensitive comparison, as the platform compares names.
bool SameText(const std::string& a, const std::string& b);

}  // namespace plat
