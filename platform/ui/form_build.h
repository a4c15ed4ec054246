#pragma once
// Builders for the controls of forms and windows: a control made with its
// owner, name and parent, and the common kinds with their caption and bounds.
#include <QString>
#include <functional>

#include "platform/text/gbk_qt.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/std_ctrls.h"

namespace plat::build {

using plat::U;

template <class T>
T* make(plat::Component* owner, plat::Control* parent, const char* name) {
  T* c = new T(owner);
  c->Name = name;
  if (parent) c->SetParent(parent);
  return c;
}

template <class T>
T* placed(plat::Component* owner, plat::Control* parent, const char* name, const char* caption,
          int left, int top, int width, int height) {
  T* c = make<T>(owner, parent, name);
  if (caption) c->SetCaption(U(caption));
  c->SetBounds(left, top, width, height);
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
  return placed<plat::Button>(owner, parent, name, caption, left, top, width, height);
}

inline plat::CheckBox* check(plat::Component* owner, plat::Control* parent, const char* name,
                             const char* caption, int left, int top, int width) {
  return placed<plat::CheckBox>(owner, parent, name, caption, left, top, width, 20);
}

inline plat::Label* label(plat::Component* owner, plat::Control* parent, const char* name,
                          const QString& caption, int left, int top) {
  auto* l = make<plat::Label>(owner, parent, name);
  l->SetCaption(caption);
  l->SetLeft(left);
  l->SetTop(top);
  return l;
}

inline plat::MenuItem* menu_item(plat::Menu* menu, const char* name, const char* caption,
                                 const char* shortcut, std::function<void()> fn) {
  auto* mi = new plat::MenuItem(menu);
  mi->Name = name;
  mi->SetCaption(U(caption));
  if (shortcut) mi->SetShortCutText(QString::fromLatin1(shortcut));
  if (fn) mi->OnClick = [fn](plat::Component*) { fn(); };
  menu->Items()->Add(mi);
  return mi;
}

}  // namespace plat::build
