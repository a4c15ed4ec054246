#pragma once
// Controls made by scripts: the factory by kind name, properties by name with
// one 64-bit word per value, and script functions bound to control events.
// Host functions of this file are registered by RegisterControlFactory().
#include <cstdint>
#include <string>

namespace plat {
class Component;
class Form;
}

namespace script {

class Ttcc;

namespace ui {

// Adds the factory's host functions to the registration table (once).
void RegisterControlFactory();

// The script handle of a component (its kind from its class); 0 for null.
uint32_t HandleOf(const plat::Component* c);
// The handle of a communication window.
uint32_t WindowHandle(const plat::Component* window);

// The factory: window is the calling window (or null), caller the host whose
// code called (or null).
plat::Component* CreateByKind(plat::Component* window, plat::Component* parent,
                              const std::string& kind);
// Sets one property; value is the script's word. pairList: the combo box
// "style" case applies, the spin edit "value" case does not.
void SetComponentProperty(plat::Component* c, const std::string& name, uint64_t value,
                          plat::Component* window, Ttcc* caller, bool pairList);
// Reads one property (texts into buf, then buf's address).
int64_t GetComponentProperty(plat::Component* c, const std::string& name, char* buf,
                             int buflen);
// Binds a script function of caller's code to the named event of c; false
// when it could not be bound (no host, no free slot, not an event).
bool BindScriptEvent(Ttcc* caller, plat::Component& c, const std::string& event, void* fn);
// The OnClose handler of factory-made forms.
void CloseScriptForm(plat::Component* Sender, int& action);

// The window of the current property list (set during CreateComponentEx).
void SetPropertyListWindow(plat::Component* window);

// The texts of the factory: kinds the platform here cannot make.
extern const char* const kNoFlashFeature;

}  // namespace ui
}  // namespace script
