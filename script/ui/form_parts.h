#pragma once
// Builders for the editors' controls: a control with its owner, name and
// parent, and the common kinds with caption and bounds.
#include <QString>
#include <functional>

#include "platform/ui/menus.h"
#include "platform/ui/std_ctrls.h"

namespace script::ui::parts {

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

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

}  // namespace script::ui::parts
