// The command records lbCmdRec, the favourites lbNormalCmd and their popup,
// the terminal's twelve-slot command menu, the drops of commands onto the
// send box, the terminal and the data view, and the painting of the history
// menu.
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>

#include "commwin/command_tree.h"
#include "commwin/mainfrm.h"
#include "commwin/send_text.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/menus.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/text_view.h"
#include "platform/ui/tree_list.h"
#include "commwin/window_terminal.h"
#include "terminal/ui/link_terminal.h"

namespace commwin {

using plat::U;

namespace {

constexpr int kTerminalSlots = 12;

QString first_selected(plat::ListBox* list) {
  const int n = list->Items()->Count();
  for (int i = 0; i < n; ++i)
    if (list->Selected(i)) return list->Items()->Get(i);
  return QString();
}

bool has_selection(plat::ListBox* list) {
  for (int i = 0; i < list->Items()->Count(); ++i)
    if (list->Selected(i)) return true;
  return false;
}

// The content and send mode of a list entry as the send box takes it.
struct Entry {
  QString content;
  int mode = smText;
  bool known = false;
};
Entry entry_of(const QString& s) {
  Entry e;
  if (s.size() <= 3) {
    e.content = s;
    return e;
  }
  const QString prefix = s.left(3);
  e.content = s.mid(3);
  e.known = true;
  if (prefix == QLatin1String("[H]")) e.mode = smHex;
  else if (prefix == QLatin1String("[S]")) e.mode = smText;
  else if (prefix == QLatin1String("[T]")) e.mode = smEscape;
  else if (prefix == QLatin1String("[P]")) e.mode = smScript;
  else {
    e.known = false;
    e.content = s;
  }
  return e;
}

// The history menu's images, one per send mode.
QIcon send_mode_icon(int mode) {
  static const struct {
    char letter;
    QColor colour;
  } kinds[] = {{'S', QColor(40, 120, 220)}, {'H', QColor(30, 150, 60)},
               {'T', QColor(130, 60, 180)}, {'P', QColor(220, 120, 20)}};
  const auto& k = kinds[mode >= 0 && mode < 4 ? mode : 0];
  return CommandLetterIcon(k.colour, k.letter);
}

}  // namespace

// ---- terminal command menu ----

void Tmainfm::FillTerminalCmdMenus(plat::MenuItem* cmd1, plat::PopupMenu* ppmCmd) {
  plat::MenuItem* roots[2] = {cmd1, ppmCmd ? ppmCmd->Items() : nullptr};
  for (int m = 0; m < 2; ++m) {
    term_cmd_items_[m].clear();
    if (!roots[m]) continue;
    for (int i = 0; i < kTerminalSlots; ++i) {
      auto* item = new plat::MenuItem(roots[m]);
      item->Name = (m == 0 ? "miCmd" : "miCmdPop") + std::to_string(i + 1);
      item->SetVisible(false);
      item->OnClick = [this, item](plat::Component*) { miCmdClick(item); };
      roots[m]->Add(item);
      term_cmd_items_[m].push_back(item);
    }
  }
  TerminalCmdCount = 0;
  for (const QString& s : CmdMenuItems)
    if (!s.isEmpty()) ++TerminalCmdCount;
  // Restored entries fill the slots from the first.
  std::array<QString, 12> restored{};
  int k = 0;
  for (const QString& s : CmdMenuItems)
    if (!s.isEmpty()) restored[size_t(k++)] = s;
  CmdMenuItems = restored;
  for (int i = 0; i < kTerminalSlots; ++i) {
    for (auto& items : term_cmd_items_) {
      if (items.empty()) continue;
      items[size_t(i)]->SetCaption(CmdMenuItems[size_t(i)]);
      items[size_t(i)]->SetHint(CmdMenuItems[size_t(i)]);
      items[size_t(i)]->SetVisible(i < TerminalCmdCount);
    }
  }
  if (cmd1) cmd1->SetVisible(TerminalCmdCount > 0);
}

void Tmainfm::AddTerminalCmdMenu(const QString& line) {
  auto set_slot = [this](int i, const QString& text) {
    CmdMenuItems[size_t(i)] = text;
    for (auto& items : term_cmd_items_) {
      if (items.empty()) continue;
      items[size_t(i)]->SetCaption(text);
      items[size_t(i)]->SetHint(text);
      items[size_t(i)]->SetVisible(!text.isEmpty() || i < TerminalCmdCount);
    }
  };
  int found = -1;
  for (int i = 0; i < TerminalCmdCount; ++i)
    if (CmdMenuItems[size_t(i)] == line) found = i;
  if (found >= 0) {
    for (int i = found; i + 1 < TerminalCmdCount; ++i) set_slot(i, CmdMenuItems[size_t(i + 1)]);
  } else {
    if (!term_cmd_items_[0].empty() && term_cmd_items_[0][0]->Parent())
      term_cmd_items_[0][0]->Parent()->SetVisible(true);
    if (TerminalCmdCount < kTerminalSlots) {
      ++TerminalCmdCount;
    } else {
      for (int i = 0; i + 1 < kTerminalSlots; ++i) set_slot(i, CmdMenuItems[size_t(i + 1)]);
    }
  }
  set_slot(TerminalCmdCount - 1, line);
}

void Tmainfm::RecordTerminalLine(const QString& row_text) {
  int p = row_text.indexOf(QLatin1Char('#'));
  if (p < 0) p = row_text.indexOf(QLatin1Char('$'));
  if (p < 0) return;
  const QString line = row_text.mid(p + 1).trimmed();
  if (line.isEmpty()) return;
  AddCmdRecord((U("[S]") + line).toStdString());
  AddTerminalCmdMenu(line);
}

void Tmainfm::miCmdClick(plat::MenuItem* item) {
  QByteArray bytes = plat::qstring_to_gbk_bytes(item->Hint());
  bytes.append('\r');
  try {
    com1_PutString(bytes);
  } catch (const std::exception& e) {
    ShowSendError(e);
  }
}

void Tmainfm::LinkTerminal1CursorMoved(int row, int col) {
  TerminalCursorRow = row;
  TerminalCursorCol = col;
}

void Tmainfm::LinkTerminal1KeyPress(char key) {
  if (key != 13) return;
  TLinkTerminal* t = WindowTerminalControl(terminal_.get());
  if (!t) return;
  RecordTerminalLine(plat::gbk_to_qstring(t->GetRowText(TerminalCursorRow)));
}

// ---- the lists ----

void Tmainfm::SendListEntry(plat::ListBox* list) {
  if (!has_selection(list)) return;
  const Entry e = entry_of(first_selected(list));
  try {
    if (e.known) {
      const QByteArray content = plat::qstring_to_gbk_bytes(e.content);
      switch (e.mode) {
        case smHex:
          SendText(content, true, std::string());
          break;
        case smText:
          SendText(miNewLine->Checked() ? content + plat::qstring_to_gbk_bytes(NewLineStr)
                                        : content,
                   false, std::string());
          break;
        case smEscape: {
          const std::string x = ExpandEscapes(nullptr, content.toStdString());
          SendText(QByteArray(x.data(), qsizetype(x.size())), false, std::string());
          break;
        }
        case smScript:
          RunScriptText(content.toStdString());
          break;
      }
    }
  } catch (const std::exception& ex) {
    ShowSendError(ex);
  }
  if (N25->Checked()) {
    combSendData->SetText(e.content);
    cmbSendMode->SetItemIndex(e.mode);
  }
  if (cbTerminal->Checked() && terminal_ && terminal_->View() && terminal_->View()->CanFocus())
    terminal_->View()->SetFocus();
}

void Tmainfm::ShowListEntry(plat::ListBox* list) {
  if (list->CanFocus()) list->SetFocus();
  if (!N25->Checked() || !has_selection(list)) return;
  const Entry e = entry_of(first_selected(list));
  combSendData->SetText(e.content);
  cmbSendMode->SetItemIndex(e.mode);
}

void Tmainfm::lbCmdRecDblClick() { SendListEntry(lbCmdRec); }
void Tmainfm::lbNormalCmdDblClick() { SendListEntry(lbNormalCmd); }
void Tmainfm::lbCmdRecMouseDown() { ShowListEntry(lbCmdRec); }
void Tmainfm::lbNormalCmdMouseDown() { ShowListEntry(lbNormalCmd); }

namespace {
void list_key_up(Tmainfm& w, plat::ListBox* list, uint16_t key, plat::ShiftState shift) {
  w.ShowListEntry(list);
  if (key == 13) w.SendListEntry(list);
  if (shift & plat::ssCtrl) {
    if (key == 39 && w.cbTerminal->Checked() && w.LinkTerminal1() && w.LinkTerminal1()->View() &&
        w.LinkTerminal1()->View()->CanFocus())
      w.LinkTerminal1()->View()->SetFocus();
    if (key == 37 && w.lbNormalCmd->CanFocus()) w.lbNormalCmd->SetFocus();
  }
}
}  // namespace

void Tmainfm::lbCmdRecKeyUp(uint16_t key, plat::ShiftState shift) {
  list_key_up(*this, lbCmdRec, key, shift);
}
void Tmainfm::lbNormalCmdKeyUp(uint16_t key, plat::ShiftState shift) {
  list_key_up(*this, lbNormalCmd, key, shift);
}

void Tmainfm::lbNormalCmdDragOver(plat::Component* source, plat::TDragState state, bool& accept) {
  accept = source == lbCmdRec;
  if (!accept) return;
  lbNormalCmd->View()->setFrameShadow(state == plat::dsDragLeave ? QFrame::Plain : QFrame::Sunken);
}

void Tmainfm::lbNormalCmdDragDrop(plat::Component* source) {
  lbNormalCmd->View()->setFrameShadow(QFrame::Plain);
  if (source != lbCmdRec || !has_selection(lbCmdRec)) return;
  const QString s = first_selected(lbCmdRec);
  // Letter case counts: "[S]ls" and "[S]LS" are two entries.
  for (Tmainfm* w : CommWindows()) {
    if (!w->lbNormalCmd) continue;
    if (w->lbNormalCmd->Items()->List().contains(s, Qt::CaseSensitive)) continue;
    w->lbNormalCmd->Items()->Add(s);
  }
}

namespace {
plat::ListBox* focused_list(Tmainfm& w) {
  return w.lbCmdRec->Focused() ? w.lbCmdRec : w.lbNormalCmd;
}
}  // namespace

void Tmainfm::N24Click() { focused_list(*this)->Items()->Clear(); }
void Tmainfm::N27Click() { focused_list(*this)->DeleteSelected(); }
void Tmainfm::N29Click() {
  plat::ListBox* list = focused_list(*this);
  if (has_selection(list)) QApplication::clipboard()->setText(first_selected(list));
}

// ---- drops ----

void Tmainfm::combSendData1DragDrop(plat::Component* source) {
  if (source != combSendData) SendBoxNode = nullptr;
  if (source == cxtlCmd) {
    const bool was = miCopyToSendBox->Checked();
    miCopyToSendBox->SetChecked(true);
    cxtlCmdChange();
    miCopyToSendBox->SetChecked(was);
  } else if (source == lbCmdRec || source == lbNormalCmd) {
    const bool was = N25->Checked();
    N25->SetChecked(true);
    ShowListEntry(static_cast<plat::ListBox*>(source));
    N25->SetChecked(was);
  } else if (terminal_ && terminal_->View() && source == terminal_->View() && !N25->Checked()) {
    combSendData->SetText(plat::gbk_to_qstring(terminal_->SelectionText()));
  }
}

void Tmainfm::SendDroppedCommand(plat::Component* source) {
  const bool tree_copy = miCopyToSendBox->Checked(), tree_newline = miNewLine->Checked(),
             list_copy = N25->Checked();
  miCopyToSendBox->SetChecked(false);
  miNewLine->SetChecked(false);
  N25->SetChecked(false);
  if (source == cxtlCmd) ExecuteCmdNode(false);
  else if (source == lbCmdRec || source == lbNormalCmd)
    SendListEntry(static_cast<plat::ListBox*>(source));
  miCopyToSendBox->SetChecked(tree_copy);
  miNewLine->SetChecked(tree_newline);
  N25->SetChecked(list_copy);
}

void Tmainfm::mmoDataDragDrop(plat::Component* source) {
  SendDroppedCommand(source);
  if (mmoData->CanFocus()) mmoData->SetFocus();
}

void Tmainfm::LinkTerminal1DragDrop(plat::Component* source) { SendDroppedCommand(source); }

// ---- history menu ----

void Tmainfm::miHisCmdMeasureItem(plat::MenuItem* item, int&, int& height) {
  if (!item->IsLine()) height = 25;
}

void Tmainfm::miHisCmdAdvancedDrawItem(plat::MenuItem* item, QPainter& canvas, const QRect& rect,
                                       uint32_t state) {
  const bool selected = state & plat::odSelected;
  canvas.fillRect(rect, QColor(255, 251, 247));
  canvas.fillRect(QRect(rect.left(), rect.top(), 25 - rect.left(), rect.height()),
                  QColor(223, 215, 207));
  if (item->IsLine()) {
    const int mid = rect.top() + rect.height() / 2;
    canvas.setPen(QColor(175, 183, 207));
    canvas.drawLine(rect.left() + 30, mid - 1, rect.right(), mid - 1);
    canvas.setPen(Qt::white);
    canvas.drawLine(rect.left() + 30, mid, rect.right(), mid);
    return;
  }
  const QIcon icon = send_mode_icon(item->ImageIndex());
  if (selected) {
    // The item under the pointer or the keys shows in the send box at once.
    HistoryItemClick(item);
    const QRect box = rect.adjusted(0, 0, -2, -2);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(Qt::gray);
    canvas.drawRoundedRect(box.translated(2, 2), 5, 5);
    canvas.setPen(Qt::black);
    canvas.setBrush(QColor(175, 183, 207));
    canvas.drawRoundedRect(box, 3, 3);
    icon.paint(&canvas, QRect(4, rect.top() + 4, 16, 16));
    icon.paint(&canvas, QRect(3, rect.top() + 3, 16, 16));
  } else {
    icon.paint(&canvas, QRect(4, rect.top() + 4, 16, 16));
  }
  QFont f = canvas.font();
  f.setBold(state & plat::odDefault);
  canvas.setFont(f);
  canvas.setPen((state & plat::odDisabled) ? Qt::gray : Qt::black);
  canvas.setBackgroundMode(Qt::TransparentMode);
  canvas.drawText(QRect(rect.left() + 35, rect.top(), rect.width() - 35, rect.height()),
                  Qt::AlignVCenter | Qt::TextSingleLine, item->Caption());
}

// ---- binding ----

void Tmainfm::BindCommandRecords() {
  PopupMenu1 = new plat::PopupMenu(this);
  PopupMenu1->Name = "PopupMenu1";
  auto item = [this](const char* name, const char* caption, std::function<void()> fn) {
    auto* mi = new plat::MenuItem(PopupMenu1);
    mi->Name = name;
    mi->SetCaption(U(caption));
    if (fn) mi->OnClick = [fn](plat::Component*) { fn(); };
    PopupMenu1->Items()->Add(mi);
    return mi;
  };
  N24 = item("N24", "清空记录", [this] { N24Click(); });
  N27 = item("N27", "删除记录", [this] { N27Click(); });
  N29 = item("N29", "复制", [this] { N29Click(); });
  item("", "-", {});
  N25 = item("N25", "显示到命令栏", {});
  N25->SetAutoCheck(true);
  for (plat::ListBox* list : {lbCmdRec, lbNormalCmd}) {
    list->SetPopupMenu(PopupMenu1);
    list->SetDragMode(plat::dmAutomatic);
    list->OnDblClick = [this, list](plat::Component*) { SendListEntry(list); };
    list->OnMouseDown = [this, list](plat::Component*, plat::MouseButton, plat::ShiftState, int,
                                     int) { ShowListEntry(list); };
    list->OnKeyUp = [this, list](plat::Component*, uint16_t& key, plat::ShiftState shift) {
      list_key_up(*this, list, key, shift);
    };
  }
  lbCmdRec->OnDragOver = [](plat::Component*, plat::Component*, int, int, plat::TDragState,
                            bool& accept) { accept = false; };
  lbNormalCmd->OnDragOver = [this](plat::Component*, plat::Component* src, int, int,
                                   plat::TDragState st, bool& accept) {
    lbNormalCmdDragOver(src, st, accept);
  };
  lbNormalCmd->OnDragDrop = [this](plat::Component*, plat::Component* src, int, int) {
    lbNormalCmdDragDrop(src);
  };
  auto accept_all = [](plat::Component*, plat::Component*, int, int, plat::TDragState,
                       bool& accept) { accept = true; };
  combSendData->OnDragOver = accept_all;
  combSendData->OnDragDrop = [this](plat::Component*, plat::Component* src, int, int) {
    combSendData1DragDrop(src);
  };
  mmoData->OnDragOver = accept_all;
  mmoData->OnDragDrop = [this](plat::Component*, plat::Component* src, int, int) {
    mmoDataDragDrop(src);
  };
  if (terminal_ && terminal_->View()) {
    plat::Control* v = terminal_->View();
    if (!v->OnDragOver) v->OnDragOver = accept_all;
    if (!v->OnDragDrop)
      v->OnDragDrop = [this](plat::Component*, plat::Component* src, int, int) {
        LinkTerminal1DragDrop(src);
      };
  }
  if (TLinkTerminal* t = WindowTerminalControl(terminal_.get())) {
    auto moved = t->OnCursorMoved;
    t->OnCursorMoved = [this, moved](plat::Component* s, int row, int col) {
      LinkTerminal1CursorMoved(row, col);
      if (moved) moved(s, row, col);
    };
    auto press = t->OnKeyPress;
    t->OnKeyPress = [this, press](plat::Component* s, char& key) {
      LinkTerminal1KeyPress(key);
      if (press) press(s, key);
    };
  }
  ppmHisCmd->SetOwnerDraw(true);
  FillTerminalCmdMenus(cmd1, ppmCmd);
}

}  // namespace commwin
