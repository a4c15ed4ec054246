// The send path: the send box in its four modes, SendText with the optional
// pre-processing script, the backends of the script host's send functions, the
// echo of sent data, the channel dispatcher and the history menu.
#include <algorithm>

#include "commwin/mainfrm.h"
#include "commwin/send_box.h"
#include "commwin/send_text.h"
#include "platform/net/socket_components.h"
#include "platform/net/udp_components.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/timer.h"
#include "platform/ui/tree_view.h"
#include "ports/link_port.h"
#include "ports/link_wnport.h"

namespace commwin {
namespace {

using plat::U;

constexpr int kHistoryMax = 20;
constexpr int kRecordMax = 100;
constexpr size_t kHistoryCaptionBytes = 50;
// The most one UDP datagram over IPv4 can carry.
constexpr int kUdpDatagramMax = 65507;

QByteArray bytes_of(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

}  // namespace

void Tmainfm::UpdateSentPanel() {
  SetCountPanel(1, U("发送:") + QString::number(SentCount) + U("字节"));
}

void Tmainfm::UpdateRecvPanel() {
  SetCountPanel(2, U("接收:") + QString::number(RecvCount) + U("字节"));
}

void Tmainfm::SetCountPanel(int index, const QString& text) {
  plat::StatusPanel* p = stb->Panels(index);
  p->SetText(text);
  WidenPanelToText(p);  // a count that gains digits
}

void Tmainfm::ShowSendError(const std::exception& e) {
  plat::MessageBox(QString::fromUtf8(e.what()), plat::ApplicationTitle(),
                   plat::MB_OK | plat::MB_ICONERROR);
}

// ---- send box ----

void Tmainfm::btnSendClick() {
  // Failures of the channel reach the user as the platform's error display;
  // the counters then stay as they were.
  try {
    if (MainScript) MainScript->BeforeSend();
    SendFromSendBox();
    if (MainScript) MainScript->AfterSend();
  } catch (const std::exception& e) {
    ShowSendError(e);
  }
}

void Tmainfm::SendFromSendBox() {
  const std::string pre = cbFrameSend->Checked() ? PreScriptText : std::string();
  QString text = combSendData->Text();
  if (cbNoSpace->Checked()) text.remove(QLatin1Char(' '));
  const QString record = text;
  const int mode = cmbSendMode->ItemIndex();
  QByteArray bytes = plat::qstring_to_gbk_bytes(text);
  if (mode == smEscape) bytes = bytes_of(ExpandEscapes(nullptr, bytes.toStdString()));
  QByteArray newline;
  if (cbNewLine1->Checked()) {
    newline.append(char(NewLineChar0));
    if (NewLineChar1 != 0) newline.append(char(NewLineChar1));
  }
  switch (mode) {
    case smHex:
      SendText(bytes, true, pre);
      break;
    case smScript:
      RunScriptText(bytes.toStdString());
      return;
    case smEscape:
    case smText:
    default:
      SendText(bytes + newline, false, pre);
      break;
  }
  const std::string command = MakeCommandString(mode == smScript ? smText : mode,
                                                record.toStdString());
  AddCmdRecord(command);
  AddHistoryCmd(command);
}

void Tmainfm::SendText(const QByteArray& text, bool hex, const std::string& preScript) {
  QByteArray payload;
  QByteArray display;
  if (hex) {
    HexParseResult r = ParseHexText(plat::gbk_decode(text.toStdString()));
    if (!r.ok) {
      // A malformed command sends nothing, not even the pairs before the bad one.
      plat::ShowMessage(QString::fromStdString(r.error));
      return;
    }
    payload = bytes_of(r.bytes);
    display = bytes_of(r.display);
  } else {
    payload = text;
    display = text;
  }
  if (!preScript.empty()) {
    const int limit = int(payload.size()) + 256;
    QByteArray out(limit, '\0');
    int out_length = limit;
    if (!RunPreProcess(preScript, payload, out, out_length)) return;
    out.truncate(std::clamp(out_length, 0, limit));
    payload = out;
    display = bytes_of(HexPairs(out.toStdString()));
  }
  // Hexadecimal and pre-processed bytes go as a block and show as pairs.
  const bool as_hex = hex || !preScript.empty();
  // Errors of the channel itself reach the caller; a send that no channel
  // took is shown as a line and neither counted nor shown as sent.
  const bool written = WriteOrReport(
      [&] {
        if (as_hex) com1_SendBuf(payload.constData(), int(payload.size()));
        else com1_PutString(payload);
      },
      false);
  if (!written) return;
  SentCount += int(payload.size());
  DisplayData(display, true, as_hex);
  UpdateSentPanel();
}

bool Tmainfm::WriteOrReport(const std::function<void()>& write, bool every_error) {
  try {
    write();
    return true;
  } catch (const ESendRefused& e) {
    DisplayLine(U("发送错误:") + QString::fromUtf8(e.what()));
  } catch (const std::exception& e) {
    if (!every_error) throw;
    DisplayLine(U("发送错误:") + QString::fromUtf8(e.what()));
  }
  return false;
}

void Tmainfm::RunScriptText(const std::string& text) {
  // Replacing the host releases it; it raises no event.
  MainScript.reset();
  if (!Services().make_script_host) {
    const QString text = NotAvailableText(U("脚本程序"));
    DisplayLine(text);
    stb->Panels(3)->SetText(text);
    return;
  }
  MainScript = Services().make_script_host(*this, false);
  if (MainScript) MainScript->Run(text, CompileToLib, plat::qstring_to_gbk(LibFileName));
}

bool Tmainfm::RunPreProcess(const std::string& script, const QByteArray& in, QByteArray& out,
                            int& out_length) {
  PreScript.reset();
  if (!Services().make_script_host) {
    DisplayLine(NotAvailableText(U("发送预处理")));
    return false;
  }
  PreScript = Services().make_script_host(*this, true);
  if (!PreScript) return false;
  std::string buffer = out.toStdString();
  const size_t size = buffer.size();
  const bool ran = PreScript->PreProcess(script, in.toStdString(), buffer, out_length);
  // The output buffer keeps its size whatever the script did with it.
  buffer.resize(size, '\0');
  out = bytes_of(buffer);
  return ran;
}

void Tmainfm::cmbSendModePropertiesChange() {
  const int mode = cmbSendMode->ItemIndex();
  // In script mode the send box is a C editor with its syntax tree beside it.
  const bool script = mode == smScript;
  tv1->SetVisible(script);
  cxSplitter9->SetVisible(script);
  if (script) {
    combSendData->SetSyntax(plat::SynLanguage::C);
    combSendData->SetGutterWidth(35);
    btnSend->SetCaption(U("执行脚本"));
    cxSplitter9->OpenSplitter();
  } else {
    combSendData->SetSyntax(plat::SynLanguage::None);
    combSendData->SetGutterWidth(20);
    btnSend->SetCaption(U("发送数据"));
  }
  // Setting the text again drops old marks.
  const QString text = combSendData->Text();
  combSendData->ClearColors();
  combSendData->SetText(text);
  if (mode == smEscape) send_box_->MarkEscapes();
  if (script) RebuildSyntaxTree();
}

// ---- backends of the script host's send functions ----

void Tmainfm::DoSendByte(uint8_t b) { DoSendBuffer(&b, 1); }

void Tmainfm::DoSendString(const QByteArray& text) {
  DoSendBuffer(reinterpret_cast<const uint8_t*>(text.constData()), int(text.size()));
}

void Tmainfm::DoSendBuffer(const uint8_t* data, int count) {
  if (count <= 0) return;
  // A failed write is a line in the data view; only what was written is
  // echoed and counted.
  const bool written = WriteOrReport(
      [&] {
        if (count == 1) com1_PutChar(data[0]);
        else com1_SendBuf(data, count);
      },
      true);
  if (!written) return;
  EchoSent(QByteArray(reinterpret_cast<const char*>(data), count));
  SentCount += count;
  UpdateSentPanel();
}

void Tmainfm::EchoSent(const QByteArray& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  const bool hex = DispMode() == dmHex;
  for (char c : bytes) {
    const uint8_t b = uint8_t(c);
    if (hex) {
      PendingSentLine.append(digits[b >> 4]);
      PendingSentLine.append(digits[b & 15]);
      PendingSentLine.append(' ');
    } else if (b == 0) {
      continue;
    } else if (b == 13) {
      PendingSentLine.append(char(13));
      tmNextLine2Timer();
    } else {
      PendingSentLine.append(char(b));
    }
  }
  if (PendingSentLine.size() >= kPendingFlushChars) tmNextLine2Timer();
  else StartFlushTimer(tmNextLine2);
}

// ---- channel dispatcher ----

void Tmainfm::WriteChannels(const uint8_t* data, int count) {
  if (count <= 0) return;
  bool written = false;
  QString refused;  // why the selected channel took nothing
  auto refuse = [&refused](const char* why) {
    if (refused.isEmpty()) refused = U(why);
  };
  // The serial and the Telnet port.
  auto to_port = [&](ports::TLinkCustomComPort* port, const char* why) {
    if (!port->Open()) return refuse(why);
    port->WriteBytes(data, uint32_t(count));
    written = true;
  };
  const char* too_large = "数据超过一个UDP数据报能容纳的65507字节";
  if (cxRbSerial->Checked()) to_port(com1, "串口没有打开");
  if (cxRbSktClient->Checked()) {
    if (cs1->Active()) {
      cs1->Socket()->SendBuf(data, count);
      written = true;
    } else {
      refuse("Socket客户端没有连接");
    }
  }
  if (cxRbSktServer->Checked()) {
    if (!ss1->Active()) {
      refuse("Socket服务器没有监听");
    } else {
      // Every connection gets the bytes; a failure on one leaves the others.
      plat::ServerWinSocket* server = ss1->Socket();
      std::vector<plat::CustomWinSocket*> clients;
      for (int i = 0; i < server->ActiveConnections(); ++i)
        if (plat::CustomWinSocket* c = server->Connections(i)) clients.push_back(c);
      if (clients.empty()) refuse("没有客户端连接");
      QString failure;
      for (plat::CustomWinSocket* c : clients) {
        try {
          c->SendBuf(data, count);
          written = true;
        } catch (const std::exception& e) {
          failure = QString::fromUtf8(e.what());
        }
      }
      if (!written && refused.isEmpty()) refused = failure;
    }
  }
  if (cxRbUdpClient->Checked()) {
    if (!NetAsyncUDPClient1->Active()) {
      refuse("UDP客户端没有打开");
    } else if (count > kUdpDatagramMax) {
      refuse(too_large);
    } else {
      NetAsyncUDPClient1->SendBuffer(data, count);
      written = true;
    }
  }
  // The UDP server answers the last peer that sent to it.
  if (cxRbUdpServer->Checked()) {
    if (!UDPServer->Active()) {
      refuse("UDP服务器没有监听");
    } else if (UdpPeerIP.empty()) {
      refuse("UDP服务器还没有收到数据，没有发送对象");
    } else if (count > kUdpDatagramMax) {
      refuse(too_large);
    } else {
      UDPServer->SendBuffer(UdpPeerIP, UdpPeerPort, data, count);
      written = true;
    }
  }
  if (cxRbTelnetClient->Checked()) to_port(LinkWinsockPort1, "Telnet没有连接");
  if (!written) throw ESendRefused(refused.isEmpty() ? U("当前模式不能发送数据") : refused);
}

void Tmainfm::com1_PutChar(uint8_t b) { WriteChannels(&b, 1); }

void Tmainfm::com1_SendBuf(const void* data, int count) {
  WriteChannels(static_cast<const uint8_t*>(data), count);
}

void Tmainfm::com1_PutString(const QByteArray& text) {
  if (text.isEmpty()) return;
  WriteChannels(reinterpret_cast<const uint8_t*>(text.constData()), int(text.size()));
}

// ---- command records and history ----

void Tmainfm::AddCmdRecord(const std::string& command) {
  const QString s = QString::fromStdString(command);
  plat::Strings* items = lbCmdRec->Items();
  for (int i = 0; i < items->Count(); ++i) {
    if (items->Get(i) == s) {
      items->Delete(i);
      items->Add(s);
      return;
    }
  }
  if (items->Count() > kRecordMax) items->Delete(0);
  items->Add(s);
}

void Tmainfm::AddHistoryCmd(const std::string& command) {
  const QString hint = QString::fromStdString(command);
  plat::MenuItem* root = ppmHisCmd->Items();
  for (int i = 0; i < root->Count(); ++i)
    if (root->Items(i)->Hint() == hint) return;
  auto* item = new plat::MenuItem(ppmHisCmd);
  item->SetHint(hint);
  const std::string gbk = plat::gbk_encode(command);
  if (gbk.size() >= kHistoryCaptionBytes)
    item->SetCaption(QString::fromStdString(
                         plat::gbk_decode(plat::gbk_cut(gbk, kHistoryCaptionBytes))) +
                     U(" 【...】"));
  else
    item->SetCaption(hint);
  item->SetImageIndex(SendModeOfPrefix(command));
  item->OnClick = [this](plat::Component* sender) { HistoryItemClick(sender); };
  item->OnAdvancedDrawItem = [this, item](plat::Component*, QPainter& canvas, const QRect& rect,
                                          uint32_t state) {
    miHisCmdAdvancedDrawItem(item, canvas, rect, state);
  };
  item->OnMeasureItem = [this, item](plat::Component*, int& width, int& height) {
    miHisCmdMeasureItem(item, width, height);
  };
  root->Insert(0, item);
  while (root->Count() > kHistoryMax) root->Delete(root->Count() - 1);
}

void Tmainfm::AppendHistoryCmd(const std::string& command) {
  plat::MenuItem* root = ppmHisCmd->Items();
  if (root->Count() >= kHistoryMax) return;
  const QString hint = QString::fromStdString(command);
  for (int i = 0; i < root->Count(); ++i)
    if (root->Items(i)->Hint() == hint) return;
  AddHistoryCmd(command);
  // AddHistoryCmd puts it on top; loaded entries keep the file's order.
  plat::MenuItem* item = root->Items(0);
  root->Remove(item);
  root->Insert(root->Count(), item);
}

void Tmainfm::HistoryItemClick(plat::Component* sender) {
  auto* item = dynamic_cast<plat::MenuItem*>(sender);
  if (!item) return;
  const std::string command = item->Hint().toStdString();
  combSendData->SetText(QString::fromStdString(CommandContent(command)));
  cmbSendMode->SetItemIndex(item->ImageIndex() >= 0 && item->ImageIndex() < kSendModeCount
                                ? item->ImageIndex()
                                : smText);
}

}  // namespace commwin
