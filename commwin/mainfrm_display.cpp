// Receive handlers and the data display: the byte loop of the display modes,
// the pending lines and their flushes, time stamps, the trimming limits, the
// escape view, the hexadecimal view and the record lines of what is shown.
#include <QAbstractScrollArea>
#include <QColor>
#include <QCoreApplication>
#include <QTime>
#include <algorithm>
#include <vector>

#include "commwin/daily_record.h"
#include "commwin/escape_batch.h"
#include "commwin/mainfrm.h"
#include "commwin/send_text.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/text_view.h"
#include "platform/ui/timer.h"
#include "ports/link_port.h"
#include "ports/link_user.h"
#include "ports/link_wnport.h"

namespace commwin {
namespace {

using plat::U;

constexpr int kTextMaxLines = 400;
constexpr int kTextKeepLines = 200;
constexpr int kHexLineChars = 96;
constexpr int kEscapeLineChars = 100;
constexpr int kEscapeMaxLines = 500;
constexpr int kEscapeDropLines = 201;
constexpr int kHexEditorMax = 20480;
constexpr int kHexEditorDrop = 10240;

const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);

QString long_time() { return QTime::currentTime().toString(QStringLiteral("hh:mm:ss")); }

void append_hex(QByteArray& out, uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  out.append(digits[b >> 4]);
  out.append(digits[b & 15]);
  out.append(' ');
}

}  // namespace

int Tmainfm::DispMode() const { return cxCombDispMode->ItemIndex(); }

bool Tmainfm::TerminalVisible() const {
  return terminal_ && terminal_->View() && terminal_->View()->Showing();
}

void Tmainfm::StartFlushTimer(plat::Timer* t) {
  // A running timer is not restarted: a chunk is shown at the latest one
  // interval after its first pending byte.
  if (!t->Enabled()) t->SetEnabled(true);
}

// ---- receive handlers ----

void Tmainfm::com1TriggerAvail(ports::TLinkCustomComPort*, uint16_t) {
  // A transfer reads the port itself.
  if (ZmodemOwnsPort(com1)) return;
  if (ModeCaption == U("串口代理")) {
    // The proxy relays the bytes to its clients; nothing else sees them.
    ColourTab(true);
    ProxySerialData();
    return;
  }
  // The closing bytes of a transfer that has just ended are not data.
  const uint32_t skip = ZmodemEndBytes(com1);
  const uint32_t n = com1->InputCount();
  if (n == 0) {
    ColourTab(true);
    return;
  }
  QByteArray bytes(qsizetype(n), '\0');
  com1->ReadBytes(bytes.data(), n);
  bytes.remove(0, qsizetype(std::min(skip, n)));
  if (bytes.isEmpty()) return;
  ReceiveChunk(bytes);
}

void Tmainfm::ReceiveChunk(const QByteArray& bytes) {
  // 1. Activity colour of the tab. (In the proxy mode the proxy took the
  // bytes before they were read.)
  ColourTab(true);
  // 4. Counter.
  RecvCount += int(bytes.size());
  UpdateRecvPanel();
  const int mode = DispMode();
  // 6. The hexadecimal view.
  if (mode == dmMixed && !DisplayPaused) {
    MPHexEditor->AppendBytes(bytes);
    if (MPHexEditor->DataSize() > kHexEditorMax) MPHexEditor->DeleteFromHead(kHexEditorDrop);
  }
  // 7. The text, hexadecimal text and escape views.
  if (mode != dmMixed && !DisplayPaused) ByteLoop(bytes);
  // 8. Line flush.
  StartFlushTimer(tmNextLine1);
  // 9. The script.
  if (MainScript) MainScript->RecvSerialData(bytes.toStdString());
  // 10. Auto-reply: back to the serial port, not shown.
  if (cxCbComAutoRet->Checked() && com1->Open()) {
    com1->WriteBytes(bytes.constData(), uint32_t(bytes.size()));
    SentCount += int(bytes.size());
    UpdateSentPanel();
  }
}

void Tmainfm::LinkWinsockPort1TriggerAvail(ports::TLinkCustomComPort*, uint16_t) {
  // The terminal takes the data; the window only shows the activity. Without
  // a terminal the data view shows them.
  ColourTab(true);
  if (!telnet_on_terminal_ && !ZmodemOwnsPort(LinkWinsockPort1)) TelnetToDataView();
}

void Tmainfm::com1TriggerLineError(ports::TLinkCustomComPort*, uint16_t error, bool line_break) {
  if (error == ports::lecDeviceFailed) {
    SerialDeviceLost(error);
    return;
  }
  QString line = U("串口线路错误:") + QString::number(error);
  if (line_break) line += U(" (BREAK)");
  DisplayLine(line);
  if (com1->Open()) ArmLineErrorTrigger();
}

void Tmainfm::SerialDeviceLost(int error) {
  DisplayLine(U("串口线路错误:") + QString::number(error) + U("，串口设备已断开（设备被拔出或对端已关闭），串口已关闭。"));
  // The port closes once its own event has returned.
  QMetaObject::invokeMethod(
      qApp,
      [id = Id()] {
        auto* w = dynamic_cast<Tmainfm*>(plat::Component::FromId(id));
        if (w && w->com1->Open()) w->cxBtnCloseSerialClick();
      },
      Qt::QueuedConnection);
}

void Tmainfm::ByteLoop(const QByteArray& bytes) {
  const int mode = DispMode();
  for (char c : bytes) {
    const uint8_t b = uint8_t(c);
    if (mode == dmHex) {
      append_hex(PendingRecvLine, b);
    } else if (mode == dmText) {
      if (b == 0) continue;
      if (b == 10) {
        PendingRecvLine.append(char(b));
        tmNextLine1Timer();
      } else if (LastRecvChar == 13) {
        tmNextLine1Timer();
        PendingRecvLine.append(char(b));
      } else {
        PendingRecvLine.append(char(b));
      }
      LastRecvChar = b;
    } else if (mode == dmEscape) {
      EscapeByte(b);
    }
  }
  // A fast stream is shown in pieces rather than in one flush of everything
  // that arrived within the flush interval.
  if (PendingRecvLine.size() >= kPendingFlushChars) {
    if (mode != dmEscape) {
      tmNextLine1Timer();
    } else {
      // A lead byte stays pending for its pair.
      EscapeLineLimit();
      FlushEscapePending();
    }
  }
  if (mode == dmEscape) escape_->Commit();
}

// ---- the escape view ----

void Tmainfm::EscapeLineLimit() {
  if (escape_->LastLineLength() > kEscapeLineChars) escape_->NewLine(QString(), kWhite);
}

void Tmainfm::FlushEscapePending() {
  if (!PendingRecvLine.isEmpty()) {
    const QColor background = escape_plain_background_ ? QColor() : kWhite;
    // ASCII reads the same in GBK: no decoding for it.
    const bool ascii = std::all_of(PendingRecvLine.cbegin(), PendingRecvLine.cend(),
                                   [](char c) { return uint8_t(c) < 0x80; });
    if (ascii)
      escape_->Append(QLatin1String(PendingRecvLine.constData(), PendingRecvLine.size()),
                      background);
    else
      escape_->Append(plat::gbk_bytes_to_qstring(PendingRecvLine), background);
    PendingRecvLine.clear();
    pending_prefix_len_ = 0;
  }
}

void Tmainfm::EscapeMarker(uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  const char text[] = {'[', digits[b >> 4], digits[b & 15], ']', 0};
  escape_->Append(QLatin1String(text), kLime);
}

void Tmainfm::AppendByteMarker(uint8_t b) {
  EscapeMarker(b);
  escape_->Commit();
}

void Tmainfm::EscapeByte(uint8_t b) {
  if (b >= 32 && b <= 126) {
    if (PendingLeadByte) {
      // What is pending was received before the lead byte.
      EscapeLineLimit();
      FlushEscapePending();
      EscapeMarker(PendingLeadByte);
      PendingLeadByte = 0;
    }
    PendingRecvLine.append(char(b));
    return;
  }
  if (ShowChinese && b >= 160) {
    if (!PendingLeadByte) {
      PendingLeadByte = b;
    } else {
      PendingRecvLine.append(char(PendingLeadByte));
      PendingRecvLine.append(char(b));
      PendingLeadByte = 0;
    }
    return;
  }
  EscapeLineLimit();
  FlushEscapePending();
  if (PendingLeadByte) {
    EscapeMarker(PendingLeadByte);
    PendingLeadByte = 0;
  }
  EscapeMarker(b);
  if (cbAutoNewLine->Checked() && b == 10)
    escape_->NewLine(cbDispTime->Checked() ? long_time() + QLatin1Char(':') : QString(),
                     escape_plain_background_ ? QColor() : kRed);
  if (escape_->LineCount() > kEscapeMaxLines) escape_->DeleteFirstLines(kEscapeDropLines);
  LastRecvChar = b;
}

// ---- line flushes ----

void Tmainfm::tmNextLine1Timer() {
  if (!PendingRecvLine.isEmpty()) {
    if (DispMode() == dmEscape) {
      EscapeLineLimit();
      FlushEscapePending();
      if (PendingLeadByte) {
        EscapeMarker(PendingLeadByte);
        PendingLeadByte = 0;
      }
      escape_->Commit();
    } else {
      const QByteArray line = PendingRecvLine;
      const int prefix = pending_prefix_len_;
      PendingRecvLine.clear();
      pending_prefix_len_ = 0;
      DisplayData(line, false, DispMode() == dmHex, prefix);
    }
  }
  tmNextLine1->SetEnabled(false);
}

void Tmainfm::tmNextLine2Timer() {
  if (!PendingSentLine.isEmpty()) {
    const QByteArray line = PendingSentLine;
    PendingSentLine.clear();
    DisplayData(line, true, DispMode() == dmHex);
  }
  tmNextLine2->SetEnabled(false);
}

// ---- DisplayData and DisplayLine ----

QString Tmainfm::DecodeShown(const QByteArray& data, bool sent, bool hex) {
  if (hex) return QString::fromLatin1(data);
  // A character split between two chunks is shown once, with the later one.
  plat::GbkStreamDecoder& d = sent ? sent_decoder_ : recv_decoder_;
  return QString::fromStdString(d.push(data.toStdString()));
}

void Tmainfm::WriteTerminalLine(const QString& text) {
  if (!TerminalVisible()) return;
  terminal_->WriteBytes("\r\n" + plat::qstring_to_gbk(text));
}

void Tmainfm::DisplayData(const QByteArray& data, bool sent, bool hex, int prefix_len) {
  if (sent && !cbDispSend->Checked()) return;
  QString mark = sent ? QStringLiteral("->") : QStringLiteral("<-");
  mmoData->TrimLines(kTextMaxLines, kTextKeepLines);
  const QString text = DecodeShown(data, sent, hex);
  if (cbDispTime->Checked()) {
    // The peer prefix of the server modes is not data.
    const qsizetype shown = data.size() - std::clamp<qsizetype>(prefix_len, 0, data.size());
    const qsizetype count = hex ? shown / 3 : shown;
    const QString line = long_time() + mark + (hex ? U("[H") : U("[S")) +
                         QStringLiteral("%1").arg(qlonglong(count), 2, 10, QLatin1Char('0')) +
                         U("]: ") + text;
    DisplayLine(line);
    if (sent) WriteTerminalLine(line);
    AppendRecordText(line.toStdString());
    return;
  }
  mark = cbDispSend->Checked() ? mark + QLatin1Char(':') : QString();
  if (sent) {
    DisplayLine(mark + text);
    WriteTerminalLine(mark + text);
    AppendRecordText((mark + text).toStdString());
    LastWasSent = true;
    return;
  }
  const int mode = DispMode();
  if (LastWasSent) {
    LastWasSent = false;
    if (mode == dmHex && !cbAutoNewLine->Checked()) {
      DisplayLine(QString());
      WriteTerminalLine(mark);
    }
  }
  if (cbAutoNewLine->Checked()) {
    DisplayLine(mark + text);
    AppendRecordText((mark + text).toStdString());
  } else if (mode == dmHex) {
    AppendHexWrapped(text);
    StartFlushTimer(tmrScroll);
    AppendRecordText(text.toStdString());
  } else {
    QString t = text;
    if (text_tail_is_line_ && !mmoData->Empty()) t.prepend(QLatin1Char('\n'));
    mmoData->AppendText(t);
    text_tail_is_line_ = false;
    mmoData->CaretToEnd();
    mmoData->ScrollToEnd();
    AppendRecordText(text.toStdString());
  }
}

void Tmainfm::AppendHexWrapped(const QString& data) {
  // Lines of 96 characters, the last line of the view filled first; a line
  // that ends in a line feed gets an empty line after it. Built whole and
  // appended at once.
  QString out;
  out.reserve(data.size() + data.size() / kHexLineChars + 2);
  int line = mmoData->LastLineLength();
  for (const QChar c : data) {
    if (line >= kHexLineChars) {
      out += QLatin1Char('\n');
      line = 0;
    }
    out += c;
    if (c == QLatin1Char('\n')) {
      out += QLatin1Char('\n');
      line = 0;
    } else {
      ++line;
    }
  }
  mmoData->AppendText(out);
  text_tail_is_line_ = false;
}

void Tmainfm::DisplayLine(const QString& text) {
  const bool previous_ended = LineEndPending;
  LineEndPending = false;
  if (text == QStringLiteral("\r")) return;
  QString t = text;
  if (t.endsWith(QStringLiteral("\r\n"))) {
    t.chop(2);
    LineEndPending = true;
  } else if (t.endsWith(QLatin1Char('\n'))) {
    t.chop(1);
    LineEndPending = true;
  } else if (t.endsWith(QLatin1Char('\r'))) {
    t.chop(1);
  }
  if (t.isEmpty() && LineEndPending && !previous_ended) return;
  if (!repaint_stopped_) {
    mmoData->BeginUpdate();
    repaint_stopped_ = true;
  }
  mmoData->AddLine(t);
  text_tail_is_line_ = true;
  StartFlushTimer(tmrScroll);
}

void Tmainfm::tmrScrollTimer() {
  tmrScroll->SetEnabled(false);
  if (repaint_stopped_) {
    mmoData->EndUpdate();
    repaint_stopped_ = false;
  }
  // The last line stands about three quarters down the view.
  mmoData->ScrollToEnd();
  const int top = mmoData->LineCount() - mmoData->VisibleLineCount() * 3 / 4;
  if (top > mmoData->TopLine()) mmoData->SetTopLine(top);
}

// ---- display options ----

void Tmainfm::ApplyDispModeView() {
  const int mode = DispMode();
  if (mode == dmEscape) {
    cbTerminal->SetChecked(false);
    cxPc->SetActivePage(tsEscape);
  } else if (mode == dmMixed) {
    cbTerminal->SetChecked(false);
    cxPc->SetActivePage(tsHex);
    if (FrameHost* frame = Services().frame) frame->AcceptDroppedFiles(this, MPHexEditor);
  } else if (cbTerminal->Checked() && cbTerminal->Enabled() && terminal_ && terminal_->View()) {
    // Terminal mode: the serial port's data go to the terminal.
    if (terminal_binds_) {
      terminal_->BindPort(com1);
      telnet_on_terminal_ = false;
    }
    terminal_->View()->SetVisible(true);
    cxPc->SetActivePage(tsTerminal);
  } else {
    if (terminal_ && terminal_->View()) terminal_->View()->SetVisible(false);
    // The serial port's terminal lets it go; a Telnet session keeps it.
    if (terminal_binds_ && !telnet_on_terminal_) terminal_->BindPort(nullptr);
    cxPc->SetActivePage(tsText);
  }
}

void Tmainfm::cxCombDispModeChange() {
  // What is pending belongs to the mode it was collected in.
  tmNextLine1Timer();
  recv_decoder_ = plat::GbkStreamDecoder();
  ApplyDispModeView();
}

void Tmainfm::tbDispDelay1Change() {
  const int ms = tbDispDelay1->Position();
  tmNextLine1->SetInterval(ms);
  tmNextLine2->SetInterval(ms);
  stb->Panels(1)->SetText(U("换行速度:") + QString::number(ms) + U("ms"));
}

void Tmainfm::cbDispTimeClick() {
  if (cbDispTime->Checked()) {
    cbAutoNewLine->SetChecked(true);
    cbAutoNewLine->SetEnabled(false);
  } else {
    cbAutoNewLine->SetEnabled(true);
  }
}

void Tmainfm::miDispHzClick() {
  miDispHz->SetChecked(!miDispHz->Checked());
  ShowChinese = miDispHz->Checked();
}

}  // namespace commwin
