#pragma once
// Builders for the window's controls: a control made with its owner, name and
// parent, and the common kinds with their caption and bounds.
#include <QString>

#include "platform/ui/ext_ctrls.h"
#include "platform/ui/page_control.h"
#include "platform/ui/std_ctrls.h"

namespace commwin::build {

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

template <class T>
T* make(plat::Component* owner, plat::Control* parent, const char* name) {
  T* c = new T(owner);
  c->Name = name;
  if (parent) c->SetParent(parent);
  return c;
}

inline plat::TabSheet* page(plat::Component* owner, plat::PageControl* pc, const char* name,
                            const char* caption) {
  auto* t = make<plat::TabSheet>(owner, nullptr, name);
  t->SetPageControl(pc);
  t->SetCaption(U(caption));
  return t;
}

inline plat::Button* button(plat::Component* owner, plat::Control* parent, const char* name,
                            const char* caption, int left, int top, int width, int height) {
  auto* b = make<plat::Button>(owner, parent, name);
  b->SetCaption(U(caption));
  b->SetBounds(left, top, width, height);
  return b;
}

inline plat::CheckBox* check(plat::Component* owner, plat::Control* parent, const char* name,
                             const char* caption, int left, int top, int width) {
  auto* c = make<plat::CheckBox>(owner, parent, name);
  c->SetCaption(U(caption));
  c->SetBounds(left, top, width, 20);
  return c;
}

inline plat::Label* label(plat::Component* owner, plat::Control* parent, const char* name,
                          const QString& caption, int left, int top) {
  auto* l = make<plat::Label>(owner, parent, name);
  l->SetCaption(caption);
  l->SetLeft(left);
  l->SetTop(top);
  return l;
}

}  // namespace commwin::build
