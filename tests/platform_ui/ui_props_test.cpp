// Published properties by name, as the script control factory uses them.
#include <gtest/gtest.h>

#include <QPushButton>

#include "platform/ui/controls.h"

using namespace plat;

namespace {

TEST(UiProps, TextAccessAcrossKinds) {
  Form form;
  auto* button = new Button(&form);
  auto* check = new CheckBox(&form);
  auto* edit = new Edit(&form);
  auto* combo = new ComboBox(&form);
  auto* timer = new Timer(&form);
  auto* item = new MenuItem(&form);
  for (Control* c : std::initializer_list<Control*>{button, check, edit, combo}) c->SetParent(&form);
  combo->Items()->Add("a");
  combo->Items()->Add("b");

  // Component, property (any case), text to set, text read back.
  const struct {
    Component* c;
    const char* prop;
    const char* set;
    const char* get;
  } cases[] = {
      {button, "caption", "发送数据", "发送数据"},
      {button, "LEFT", "12", "12"},
      {button, "Color", "clRed", "clRed"},
      {button, "color", "65280", "clLime"},
      {button, "Color", "$00123456", "$00123456"},
      {button, "Anchors", "[akTop,akRight]", "[akTop,akRight]"},
      {button, "Anchors", "[ akRight , akLeft ]", "[akLeft,akRight]"},
      {button, "Align", "alclient", "alClient"},
      {button, "Visible", "False", "False"},
      {button, "Enabled", "0", "False"},
      {button, "Hint", "提示", "提示"},
      {check, "Checked", "True", "True"},
      {edit, "Text", "192.168.1.1", "192.168.1.1"},
      {combo, "ItemIndex", "1", "1"},
      {combo, "Style", "csDropDownList", "csDropDownList"},
      {timer, "Interval", "50", "50"},
      {timer, "Enabled", "false", "False"},
      {item, "Caption", "清空", "清空"},
      {item, "ShortCut", "16454", "16454"},
      {&form, "Position", "poMainFormCenter", "poMainFormCenter"},
      {&form, "BorderIcons", "[biSystemMenu,biMaximize]", "[biSystemMenu,biMaximize]"},
      {&form, "Name", "fmScript", "fmScript"},
      {&form, "Tag", "-1234", "-1234"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SetPropText(*c.c, c.prop, c.set)) << c.prop << "=" << c.set;
    EXPECT_EQ(GetPropText(*c.c, c.prop).value_or("<none>"), c.get) << c.prop << "=" << c.set;
  }
  EXPECT_EQ(button->Caption(), QString::fromUtf8("发送数据"));
  EXPECT_EQ(button->Anchors(), akLeft | akRight);
  EXPECT_EQ(button->Align(), alClient);
  EXPECT_TRUE(check->Checked());
  EXPECT_EQ(combo->Text(), "b");
  EXPECT_EQ(item->ShortCutText(), "Ctrl+F");
  EXPECT_EQ(timer->Interval(), 50);
  EXPECT_EQ(form.Position(), poMainFormCenter);
}

TEST(UiProps, RejectedValuesLeaveTheProperty) {
  Form form;
  auto* button = new Button(&form);
  button->SetAnchors(akTop | akRight);
  EXPECT_FALSE(SetPropText(*button, "Anchors", "[akTop,akNowhere]"));
  EXPECT_FALSE(SetPropText(*button, "Anchors", "akTop"));
  EXPECT_EQ(button->Anchors(), akTop | akRight);
  EXPECT_FALSE(SetPropText(form, "Position", "poNowhere"));
  EXPECT_FALSE(SetPropOrd(form, "Position", 99));
  EXPECT_TRUE(SetPropOrd(form, "position", 4));  // the ordinal itself
  EXPECT_EQ(form.Position(), poScreenCenter);
  EXPECT_FALSE(SetPropText(*button, "Left", "twelve"));
  EXPECT_FALSE(SetPropText(*button, "NoSuchThing", "1"));
  EXPECT_FALSE(GetPropOrd(*button, "NoSuchThing").has_value());
  EXPECT_FALSE(GetPropText(*button, "OnClick").has_value());  // events have no text
}

TEST(UiProps, OrdinalsObjectsAndEvents) {
  Form form;
  auto* button = new Button(&form);
  auto* menu = new PopupMenu(&form);
  button->SetParent(&form);
  EXPECT_TRUE(SetPropOrd(*button, "Width", 90));
  EXPECT_EQ(GetPropOrd(*button, "width"), 90);
  EXPECT_TRUE(SetPropOrd(*button, "Anchors", akLeft | akBottom));
  EXPECT_EQ(GetPropText(*button, "Anchors"), "[akLeft,akBottom]");

  EXPECT_TRUE(SetPropObject(*button, "PopupMenu", menu));
  EXPECT_EQ(button->GetPopupMenu(), menu);
  EXPECT_FALSE(SetPropObject(*button, "PopupMenu", button));  // not a menu
  EXPECT_EQ(GetPropObject(*button, "popupmenu"), std::optional<Component*>(menu));

  int clicks = 0;
  Component* sender = nullptr;
  EXPECT_EQ(PropEventSig(*button, "onclick"), EventSig::Notify);
  EXPECT_EQ(PropEventSig(*button, "OnKeyDown"), EventSig::Key);
  EXPECT_TRUE(SetPropEvent(*button, "onclick", NotifyEvent([&](Component* s) {
                             ++clicks;
                             sender = s;
                           })));
  EXPECT_FALSE(SetPropEvent(*button, "OnClick", KeyEvent([](Component*, uint16_t&, ShiftState) {})));
  button->View()->click();  // the widget's own click reaches the bound handler
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(sender, button);
  EXPECT_TRUE(SetPropEvent(*button, "OnClick", std::any()));
  button->View()->click();
  EXPECT_EQ(clicks, 1);
}

TEST(UiProps, NamesAndClassNames) {
  Form form;
  auto* b = new Button(&form);
  b->Name = "btnSend";
  EXPECT_EQ(form.FindComponent("BTNSEND"), b);
  EXPECT_EQ(form.FindComponent("btnSen"), nullptr);
  EXPECT_EQ(b->ClassName(), "TButton");
  b->SetClassName("TcxButton");
  EXPECT_EQ(b->ClassName(), "TcxButton");
  // Every kind's table starts with the common entries.
  for (Component* c : std::initializer_list<Component*>{b, new ListView(&form), new HexEditor(&form),
                                                        new SynMemo(&form), new Timer(&form)})
    EXPECT_TRUE(HasProp(*c, "Name") && HasProp(*c, "Tag")) << c->ClassName();
}

}  // namespace
