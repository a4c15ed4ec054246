// The communication window on a real serial line: a pty pair stands for the
// device (COM7), the test drives the master side.
#include <QFontMetrics>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QWidget>
#include <Qsci/qsciscintilla.h>
#include <filesystem>
#include <thread>

#include "commwin/daily_record.h"
#include "commwin/mainfrm.h"
#include "commwin/send_text.h"
#include "platform/files/app_dir.h"
#include "platform/msg/message.h"
#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/menus.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/text_view.h"
#include "platform/ui/timer.h"
#include "ports/link_port.h"
#include "tests/commwin/quiet_script_host.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/bytes.h"
#include "tests/support/pty_pair.h"

namespace {

using commwin::Tmainfm;

using namespace wintest;

constexpr int kCom = 7;

// The frame of the program's first window, offering two script prototypes.
void ActAsFirstWindowsFrame(RecordingFrame& f) {
  f.first_window = true;
  f.prototype_lines = {U("void SendByte(unsigned char data) //发送一个字节"),
                       U("int SendHexString(unsigned char *s)//发送HEX格式字符串")};
}

class WindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    ActAsFirstWindowsFrame(frame);
    WindowFixture::SetUp();  // every window starts from the designed settings
    host.resize(1000, 700);
    window = new Tmainfm(nullptr, &host);
    ASSERT_FALSE(window->CreationFailed());
    window->Show();
    host.show();
    id = window->Id();
  }
  void TearDown() override {
    if (Alive()) {
      window->Close();
      wait_for([this] { return !Alive(); }, 5000);
    }
    EXPECT_FALSE(Alive());
    WindowFixture::TearDown();
  }
  bool Alive() const { return plat::Component::Alive(id); }

  // Opens the window's serial port on the pty.
  void OpenPort() {
    OpenSerial(window, kCom);
  }

  // Empty view and counters, as "清除内容" leaves them.
  void ClearView() { window->btnClearClick(); }

  void Send(int mode, const QString& text) {
    window->cmbSendMode->SetItemIndex(mode);
    window->combSendData->SetText(text);
    window->btnSendClick();
  }

  // Waits until the peer has n bytes and returns them.
  std::string PeerRead(size_t n) {
    auto v = peer.Read(n, kWaitMs);
    return std::string(v.begin(), v.end());
  }

  // Lets the port's own data-available event deliver what the peer wrote.
  void PeerWrite(const std::string& bytes) {
    const int before = window->RecvCount;
    ASSERT_TRUE(peer.Write(bytes));
    ASSERT_TRUE(wait_for([&] { return window->RecvCount >= before + int(bytes.size()); }));
  }

  // Waits until the port holds n unread bytes without serving any event, then
  // runs the receive handler itself: what it leaves pending is seen before any
  // flush timer can run.
  void PeerWriteAndHandle(const std::string& bytes) {
    ASSERT_TRUE(peer.Write(bytes));
    for (int i = 0; i < kWaitMs / 5 && window->com1->InputCount() < bytes.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(window->com1->InputCount(), bytes.size());
    window->com1TriggerAvail(window->com1, 0);
  }

  QString ViewText() const { return window->mmoData->Lines()->Text(); }
  bool Flushed() const {
    return window->PendingRecvLine.isEmpty() && window->PendingSentLine.isEmpty() &&
           !window->tmNextLine1->Enabled() && !window->tmNextLine2->Enabled();
  }


  testsupport::PtyPeer peer{kCom};
  QWidget host;
  Tmainfm* window = nullptr;
  uint64_t id = 0;
};

// ---- creation and life cycle ----

TEST(WindowLifeCycle, CreatesAndClosesCleanlyTwice) {
  RecordingFrame frame;
  ActAsFirstWindowsFrame(frame);
  commwin::Services().frame = &frame;
  for (int round = 0; round < 2; ++round) {
    QWidget host;
    auto* w = new Tmainfm(nullptr, &host);
    ASSERT_FALSE(w->CreationFailed());
    const uint64_t id = w->Id();
    EXPECT_EQ(frame.registered, std::vector<Tmainfm*>{w});
    for (const char* sub : {"Cap", "Rec", "Script", "infile"})
      EXPECT_TRUE(std::filesystem::is_directory(plat::AppDir() + "/" + sub)) << sub;
    EXPECT_EQ(w->mmoData->LineCount(), 4);
    EXPECT_EQ(w->mmoData->Line(0), U("========== 数据接收区========="));
    EXPECT_EQ(w->stb->Panels(0)->Text(), U("发送预处理：无"));
    EXPECT_EQ(w->stb->Panels(1)->Text(), U("发送:0字节"));
    EXPECT_EQ(w->stb->Panels(2)->Text(), U("接收:0字节"));
    EXPECT_EQ(w->stb->Panels(3)->Text(), U("命令：无"));
    EXPECT_EQ(w->ModeCaption, U("串口通讯"));
    EXPECT_EQ(w->cmbSendMode->ItemIndex(), 0);
    EXPECT_TRUE(w->cbNewLine1->Checked());
    EXPECT_TRUE(w->ShowChinese);
    EXPECT_EQ(w->combSendData->ApiPrototypes().size(), 2u);
    EXPECT_NE(w->Handle(), 0u);
    const plat::MsgHandle handle = w->Handle();
    w->Close();
    ASSERT_TRUE(wait_for([&] { return !plat::Component::Alive(id); }, 5000));
    EXPECT_TRUE(frame.registered.empty());
    // The window's messages go nowhere once it is gone.
    EXPECT_FALSE(plat::is_target_alive(handle));
  }
  commwin::Services().frame = nullptr;
  const std::string rec = RecordText();
  EXPECT_NE(rec.find("－－－－－程序启动:["), std::string::npos);
}

TEST_F(WindowTest, TrimMessageAndActivityColours) {
  ClearView();
  for (int i = 0; i < 400; ++i) window->DisplayLine(QString::number(i));
  plat::send_message(window->Handle(), Tmainfm::ClearSomeDataMsg);
  EXPECT_EQ(window->mmoData->LineCount(), 400);
  for (int i = 400; i < 450; ++i) window->DisplayLine(QString::number(i));
  plat::send_message(window->Handle(), Tmainfm::ClearSomeDataMsg);
  EXPECT_EQ(window->mmoData->LineCount(), 200);
  EXPECT_EQ(window->mmoData->Line(0), U("250"));
  EXPECT_EQ(window->mmoData->Line(199), U("449"));

  // Activity: lime, then the button face colour; while paused red, then yellow.
  frame.colours.clear();
  plat::send_message(window->Handle(), Tmainfm::FlashTitleMsg);
  ASSERT_TRUE(wait_for([&] { return !window->Timer1->Enabled(); }));
  EXPECT_EQ(frame.colours, (std::vector<plat::TColor>{plat::clLime, plat::clBtnFace}));
  frame.colours.clear();
  window->cxBtnPauseDispClick();
  EXPECT_EQ(window->cxBtnPauseDisp->Caption(), U("继续显示"));
  plat::send_message(window->Handle(), Tmainfm::FlashTitleMsg);
  ASSERT_TRUE(wait_for([&] { return !window->Timer1->Enabled(); }));
  EXPECT_EQ(frame.colours,
            (std::vector<plat::TColor>{plat::clYellow, plat::clRed, plat::clYellow}));
  window->cxBtnPauseDispClick();
  EXPECT_EQ(window->cxBtnPauseDisp->Caption(), U("暂停显示"));
}

TEST_F(WindowTest, PopupClearAndSilentSoundMessage) {
  window->SentCount = 5;
  window->RecvCount = 7;
  window->mmoData->SetFocus();
  plat::MenuItem* clear = window->ppmData->Items()->Find(U("清空"));
  ASSERT_NE(clear, nullptr);
  clear->Click();
  EXPECT_EQ(window->mmoData->LineCount(), 0);
  EXPECT_EQ(window->stb->Panels(1)->Text(), U("发送:0字节"));
  EXPECT_EQ(window->stb->Panels(2)->Text(), U("接收:0字节"));
  // A long count is shown whole: its panel grows to the text.
  window->RecvCount = 1234567890;
  window->UpdateRecvPanel();
  const QFontMetrics fm(window->stb->Widget()->font());
  EXPECT_GE(window->stb->Panels(2)->Width(), fm.horizontalAdvance(U("接收:1234567890字节")));
  // A wave file that is not there is ignored without a word.
  window->WavFileName = U("no-such.wav");
  plat::send_message(window->Handle(), Tmainfm::PlayWavMsg);
  EXPECT_TRUE(messages.empty());
}

// ---- send path ----

TEST_F(WindowTest, EscapeModeMarksTheSendBox) {
  window->cmbSendMode->SetItemIndex(commwin::smEscape);
  window->combSendData->SetText(U("中\\x41\\q"));
  const QColor lime(0, 255, 0), red(255, 0, 0), white(255, 255, 255);
  EXPECT_EQ(window->combSendData->RangeColorAt(0), white);
  EXPECT_EQ(window->combSendData->RangeColorAt(1), lime);
  EXPECT_EQ(window->combSendData->RangeColorAt(4), lime);
  EXPECT_EQ(window->combSendData->RangeColorAt(5), red);
  EXPECT_EQ(window->combSendData->RangeColorAt(6), red);
  // Other modes show no marks.
  window->cmbSendMode->SetItemIndex(commwin::smText);
  EXPECT_FALSE(window->combSendData->RangeColorAt(1).isValid());
  EXPECT_EQ(window->btnSend->Caption(), U("发送数据"));
  window->cmbSendMode->SetItemIndex(commwin::smScript);
  EXPECT_EQ(window->btnSend->Caption(), U("执行脚本"));
  // Without a script engine the script mode says so and sends nothing.
  window->btnSendClick();
  EXPECT_TRUE(window->mmoData->Line(window->mmoData->LineCount() - 1).contains(U("尚未提供")));
  EXPECT_EQ(window->SentCount, 0);
}

TEST_F(WindowTest, TypingIntoTheTextViewGoesToTheLine) {
  OpenPort();
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(window->mmoData->View(), &a);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(window->mmoData->View(), &enter);
  // A Chinese character goes as its GBK bytes.
  QKeyEvent zhong(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, U("中"));
  QApplication::sendEvent(window->mmoData->View(), &zhong);
  EXPECT_EQ(PeerRead(4), "a\r\xD6\xD0");
  EXPECT_EQ(window->SentCount, 0);
}

TEST_F(WindowTest, TextTypedIntoTheSendBoxGoesOutWithCtrlEnter) {
  OpenPort();
  QWidget* box = window->combSendData->View();
  box->setFocus();
  for (const QChar ch : U("hello中")) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(box, &press);
  }
  EXPECT_EQ(window->combSendData->Text(), U("hello中"));
  QKeyEvent send(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
  QApplication::sendEvent(box, &send);
  EXPECT_EQ(PeerRead(9), "hello\xD6\xD0\r\n");
  EXPECT_EQ(window->SentCount, 9);
  // The box keeps its text; no line break was typed into it.
  EXPECT_EQ(window->combSendData->Text(), U("hello中"));
  EXPECT_EQ(window->ppmHisCmd->Items()->Items(0)->Hint(), U("[S]hello中"));
}

struct SendCase {
  const char* name;
  int mode;
  const char* text;
  bool newline;
  bool no_space;
  uint8_t nl0, nl1;
  std::string wire;
  const char* command;  // as recorded and in the history
};

TEST_F(WindowTest, SendModesWriteTheRightBytes) {
  OpenPort();
  const SendCase cases[] = {
      {"text with CR LF", 0, "hello", true, false, 13, 10, "hello\r\n", "[S]hello"},
      {"text with CR only", 0, "AT", true, false, 13, 0, "AT\r", "[S]AT"},
      {"text with LF CR", 0, "AT", true, false, 10, 13, "AT\n\r", "[S]AT"},
      {"text without newline", 0, "x y", false, false, 13, 10, "x y", "[S]x y"},
      {"Chinese text is GBK", 0, "中文", false, false, 13, 10, "\xD6\xD0\xCE\xC4", "[S]中文"},
      {"hex never adds newline", 1, "41 42 0d0A", true, false, 13, 10, "AB\r\n",
       "[H]41 42 0d0A"},
      {"hex odd digit ignored", 1, "0D0", true, false, 13, 10, "\r", "[H]0D0"},
      {"escapes", 2, "\\x41\\r\\n\\065\\\\", false, false, 13, 10, "A\r\nA\\",
       "[T]\\x41\\r\\n\\065\\\\"},
      {"escapes with newline", 2, "\\0a", true, false, 13, 10, std::string("\0a\r\n", 4),
       "[T]\\0a"},
      {"blanks removed before expansion", 2, "\\x4 1", false, true, 13, 10, "A", "[T]\\x41"},
      {"blanks removed in hex", 1, "4 1 4 2", false, true, 13, 10, "AB", "[H]4142"},
  };
  int sent = 0;
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tmainfm::NewLineChar0 = c.nl0;
    Tmainfm::NewLineChar1 = c.nl1;
    window->cbNewLine1->SetChecked(c.newline);
    window->cbNoSpace->SetChecked(c.no_space);
    Send(c.mode, U(c.text));
    EXPECT_EQ(PeerRead(c.wire.size()), c.wire);
    sent += int(c.wire.size());
    EXPECT_EQ(window->SentCount, sent);
    EXPECT_EQ(window->stb->Panels(1)->Text(), U("发送:") + QString::number(sent) + U("字节"));
    ASSERT_GT(window->lbCmdRec->Items()->Count(), 0);
    EXPECT_EQ(window->lbCmdRec->Items()->Get(window->lbCmdRec->Items()->Count() - 1),
              U(c.command));
    EXPECT_EQ(window->ppmHisCmd->Items()->Items(0)->Hint(), U(c.command));
  }
  Tmainfm::NewLineChar0 = 13;
  Tmainfm::NewLineChar1 = 10;
  EXPECT_TRUE(messages.empty());
  // Nothing else reached the line.
  EXPECT_EQ(peer.Pending(), 0);
  // "[S]AT" was sent twice: one history item, one record entry.
  EXPECT_EQ(window->ppmHisCmd->Items()->Count(), 10);
  EXPECT_EQ(window->lbCmdRec->Items()->Count(), 10);
  // Picking a history item puts its content and mode into the send box.
  window->ppmHisCmd->Items()->Items(5)->Click();
  EXPECT_EQ(window->combSendData->Text(), U("41 42 0d0A"));
  EXPECT_EQ(window->cmbSendMode->ItemIndex(), 1);
}

// A malformed hexadecimal command puts no byte on the line, wherever its bad
// pair is; the message names the pair and where it starts.
TEST_F(WindowTest, BadHexPairSendsNothing) {
  OpenPort();
  struct Bad {
    const char* text;
    const char* named;
  };
  const Bad bad[] = {
      {"41 42 GG", "第3组“GG”（从第7个字符起）"},
      {"41 4G 42", "第2组“4G”（从第4个字符起）"},
      {"G1", "第1组“G1”（从第1个字符起）"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    messages.clear();
    Send(1, QString::fromLatin1(b.text));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith(U("十六进制数据格式错误！"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(U(b.named))) << messages[0].toStdString();
  }
  // A good send behind them is the first thing the line sees.
  Send(1, QStringLiteral("7E"));
  EXPECT_EQ(PeerRead(1), "\x7E");
  EXPECT_EQ(peer.Pending(), 0);
  EXPECT_EQ(window->SentCount, 1);
}

TEST_F(WindowTest, HistoryKeepsTwentyNewestAndLongCaptionsAreCut) {
  window->cbNewLine1->SetChecked(false);
  for (int i = 0; i < 21; ++i) Send(0, QStringLiteral("cmd%1").arg(i));
  plat::MenuItem* root = window->ppmHisCmd->Items();
  ASSERT_EQ(root->Count(), 20);
  EXPECT_EQ(root->Items(0)->Hint(), U("[S]cmd20"));
  EXPECT_EQ(root->Items(19)->Hint(), U("[S]cmd1"));
  const QString long_text(60, QLatin1Char('x'));
  Send(0, long_text);
  EXPECT_EQ(root->Items(0)->Caption(), U("[S]") + QString(47, QLatin1Char('x')) + U(" 【...】"));
  EXPECT_EQ(root->Items(0)->Hint(), U("[S]") + long_text);
  EXPECT_EQ(root->Items(0)->ImageIndex(), 0);
}

TEST_F(WindowTest, SendOnAClosedChannelIsRefusedAndNeitherCountedNorShown) {
  window->cbDispSend->SetChecked(true);
  window->cbNewLine1->SetChecked(false);
  ClearView();
  const QString refused = U("发送错误:串口没有打开");
  // The send box, hexadecimal and text.
  Send(0, QStringLiteral("lost"));
  Send(1, QStringLiteral("41 42"));
  // The script host's backends, and typing into the data view.
  window->DoSendString(QByteArray("gone"));
  window->DoSendByte('!');
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(window->mmoData->View(), &a);
  ASSERT_TRUE(wait_for([&] { return Flushed(); }, 2000) || Flushed());
  EXPECT_EQ(window->SentCount, 0);
  EXPECT_EQ(window->stb->Panels(1)->Text(), U("发送:0字节"));
  EXPECT_EQ(ViewText(), QStringList(5, refused).join(U("\r\n")) + U("\r\n"));
  EXPECT_EQ(peer.Pending(), 0);
  EXPECT_TRUE(messages.empty());
  const std::string rec = RecordText();
  for (const char* s : {"lost", "41 42", "gone", "->"}) EXPECT_EQ(rec.find(s), std::string::npos) << s;
  // The command is still kept for sending again.
  EXPECT_EQ(window->ppmHisCmd->Items()->Items(0)->Hint(), U("[H]41 42"));
  // Once open the same send goes out, is counted and shown.
  OpenPort();
  ClearView();
  Send(0, QStringLiteral("lost"));
  EXPECT_EQ(PeerRead(4), "lost");
  EXPECT_EQ(window->SentCount, 4);
  EXPECT_EQ(ViewText(), U("->:lost\r\n"));
}

TEST_F(WindowTest, ScriptBackendsEchoSentDataAndCount) {
  OpenPort();
  window->cbDispSend->SetChecked(true);
  ClearView();
  window->DoSendString(QByteArray("ping\r"));
  window->DoSendByte('!');
  window->DoSendBuffer(reinterpret_cast<const uint8_t*>("\0ab"), 3);
  EXPECT_EQ(PeerRead(9), std::string("ping\r!\0ab", 9));
  EXPECT_EQ(window->SentCount, 9);
  // The carriage return showed its line at once; the rest after the delay.
  EXPECT_EQ(window->mmoData->Line(0), U("->:ping"));
  ASSERT_TRUE(wait_for([&] { return Flushed(); }));
  EXPECT_EQ(window->mmoData->Line(1), U("->:!ab"));
}

// Stands in for the script engine: PreProcess writes the input reversed and
// reports the length it was told to.
class FramingHost : public wintest::QuietScriptHost {
 public:
  FramingHost(int* length, bool* runs) : length_(length), runs_(runs) {}
  bool PreProcess(const std::string& source, const std::string& in, std::string& out,
                  int& out_length) override {
    if (!*runs_) return false;
    EXPECT_EQ(source, "frame");
    EXPECT_EQ(out.size(), in.size() + 256);
    EXPECT_EQ(out_length, int(in.size()) + 256);
    out.assign(in.rbegin(), in.rend());  // shrinks the buffer
    out_length = *length_;
    return true;
  }

 private:
  int* length_;
  bool* runs_;
};

TEST_F(WindowTest, PreProcessedOutputIsClampedForSendingCountingAndShowing) {
  OpenPort();
  int length = 0;
  bool runs = true;
  commwin::Services().make_script_host = [&](Tmainfm&, bool pre) {
    EXPECT_TRUE(pre);
    return std::make_unique<FramingHost>(&length, &runs);
  };
  window->PreScriptText = "frame";
  window->cbFrameSend->SetChecked(true);
  window->cbNewLine1->SetChecked(false);
  window->cbDispSend->SetChecked(true);
  struct Case {
    const char* name;
    int mode;
    const char* text;
    int length;      // what the script reports
    size_t expect;   // bytes sent and counted
  };
  const Case cases[] = {
      {"text, shorter output", 0, "abc", 2, 2},
      {"hex input, the script's length counts", 1, "41 42 43", 3, 3},
      {"too long is cut to n + 256", 0, "xy", 100000, 258},
      {"negative is nothing", 1, "41", -5, 0},
  };
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearView();
    sent = 0;
    length = c.length;
    Send(c.mode, U(c.text));
    std::string in = c.mode == 1 ? std::string("ABC").substr(0, (std::strlen(c.text) + 1) / 3)
                                 : std::string(c.text);
    std::string expect(in.rbegin(), in.rend());
    expect.resize(c.expect, '\0');
    EXPECT_EQ(PeerRead(c.expect), expect);
    sent += int(c.expect);
    EXPECT_EQ(window->SentCount, sent);
    // Shown as hexadecimal pairs, as many as were sent.
    EXPECT_EQ(window->mmoData->Line(0),
              U("->:") + QString::fromStdString(commwin::HexPairs(expect)));
  }
  // A script that does not run sends nothing.
  runs = false;
  ClearView();
  Send(0, U("zz"));
  EXPECT_EQ(window->SentCount, 0);
  EXPECT_EQ(peer.Pending(), 0);
  commwin::Services().make_script_host = nullptr;
}

// ---- receive and display ----

TEST_F(WindowTest, GbkCharacterSplitAcrossArrivalsShowsOnce) {
  OpenPort();
  ClearView();
  PeerWrite("AB\xD6");
  ASSERT_TRUE(wait_for([&] { return Flushed(); }));
  PeerWrite("\xD0" "CD\r\n\xCE");
  PeerWrite("\xC4!");
  ASSERT_TRUE(wait_for([&] { return Flushed(); }));
  EXPECT_EQ(ViewText(), U("AB中CD\r\n文!\r\n"));
  EXPECT_EQ(window->RecvCount, 11);
  EXPECT_EQ(window->stb->Panels(2)->Text(), U("接收:11字节"));
  const std::string rec = RecordText();
  EXPECT_NE(rec.find("中CD"), std::string::npos);
  EXPECT_NE(rec.find("文!"), std::string::npos);
}

TEST_F(WindowTest, TextModeFlushesAtLineFeedAndAfterTheDelay) {
  OpenPort();
  window->cbAutoNewLine->SetChecked(true);
  window->tbDispDelay1->SetPosition(250);
  EXPECT_EQ(window->tmNextLine1->Interval(), 250);
  ClearView();
  PeerWriteAndHandle("AB\r\nCD");
  // The line feed showed AB at once; CD waits for the flush timer.
  EXPECT_EQ(window->mmoData->LineCount(), 1);
  EXPECT_EQ(window->mmoData->Line(0), U("AB"));
  EXPECT_EQ(window->PendingRecvLine, QByteArray("CD"));
  EXPECT_TRUE(window->tmNextLine1->Enabled());
  ASSERT_TRUE(wait_for([&] { return Flushed(); }));
  EXPECT_EQ(window->mmoData->LineCount(), 2);
  EXPECT_EQ(window->mmoData->Line(1), U("CD"));
  // A carriage return at the end of a chunk stays pending until more comes.
  PeerWriteAndHandle("EF\r");
  EXPECT_EQ(window->PendingRecvLine, QByteArray("EF\r"));
  PeerWriteAndHandle("G");
  EXPECT_EQ(window->mmoData->Line(2), U("EF"));
  EXPECT_EQ(window->PendingRecvLine, QByteArray("G"));
  ASSERT_TRUE(wait_for([&] { return Flushed(); }));
  EXPECT_EQ(window->mmoData->Line(3), U("G"));
  EXPECT_EQ(window->RecvCount, 10);
}

TEST_F(WindowTest, HexDisplayWrapsAt96Characters) {
  OpenPort();
  window->cxCombDispMode->SetItemIndex(commwin::dmHex);
  ClearView();
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes.push_back(char(i));
  PeerWriteAndHandle(bytes);
  ASSERT_TRUE(wait_for([&] { return Flushed(); }));
  ASSERT_EQ(window->mmoData->LineCount(), 2);
  EXPECT_EQ(window->mmoData->Line(0).size(), 96);
  EXPECT_TRUE(window->mmoData->Line(0).startsWith(U("00 01 02 ")));
  EXPECT_EQ(window->mmoData->Line(1), U("20 21 22 23 24 25 26 27 "));
  const std::string rec = RecordText();
  EXPECT_NE(rec.find("20 21 22 23 24 25 26 27 "), std::string::npos);
}

TEST_F(WindowTest, TimeStampsMarkDirectionTypeAndLength) {
  OpenPort();
  window->cbDispTime->SetChecked(true);
  EXPECT_TRUE(window->cbAutoNewLine->Checked());
  EXPECT_FALSE(window->cbAutoNewLine->Enabled());
  window->cbDispSend->SetChecked(true);
  window->cbNewLine1->SetChecked(false);
  ClearView();
  Send(0, QStringLiteral("hi"));
  EXPECT_EQ(PeerRead(2), "hi");
  PeerWrite("hello");
  ASSERT_TRUE(wait_for([&] { return Flushed(); }));
  Send(1, QStringLiteral("0102"));
  EXPECT_EQ(PeerRead(2), "\x01\x02");
  ASSERT_EQ(window->mmoData->LineCount(), 3);
  const QRegularExpression sent(QStringLiteral(R"(^\d\d:\d\d:\d\d->\[S02\]: hi$)"));
  const QRegularExpression recv(QStringLiteral(R"(^\d\d:\d\d:\d\d<-\[S05\]: hello$)"));
  const QRegularExpression hex(QStringLiteral(R"(^\d\d:\d\d:\d\d->\[H02\]: 01 02 $)"));
  EXPECT_TRUE(sent.match(window->mmoData->Line(0)).hasMatch()) << window->mmoData->Line(0).toStdString();
  EXPECT_TRUE(recv.match(window->mmoData->Line(1)).hasMatch()) << window->mmoData->Line(1).toStdString();
  EXPECT_TRUE(hex.match(window->mmoData->Line(2)).hasMatch()) << window->mmoData->Line(2).toStdString();
  const QString rec = QString::fromStdString(RecordText());
  EXPECT_TRUE(rec.contains(window->mmoData->Line(0) + U("\r\n")));
  EXPECT_TRUE(rec.contains(window->mmoData->Line(1) + U("\r\n")));
}

TEST_F(WindowTest, MarksFollowShowSend) {
  OpenPort();
  window->cbAutoNewLine->SetChecked(true);
  ClearView();
  PeerWrite("plain");
  ASSERT_TRUE(wait_for([&] { return Flushed(); }));
  window->cbDispSend->SetChecked(true);
  PeerWrite("marked");
  ASSERT_TRUE(wait_for([&] { return Flushed(); }));
  EXPECT_EQ(ViewText(), U("plain\r\n<-:marked\r\n"));
}

TEST_F(WindowTest, PausedDataIsCountedButNeitherShownNorRecorded) {
  OpenPort();
  window->cbAutoNewLine->SetChecked(true);
  ClearView();
  window->cxBtnPauseDispClick();
  PeerWrite("hidden-bytes");
  ASSERT_TRUE(wait_for([&] { return Flushed(); }));
  EXPECT_EQ(window->RecvCount, 12);
  EXPECT_EQ(window->mmoData->LineCount(), 0);
  window->cxBtnPauseDispClick();
  PeerWrite("shown-bytes");
  ASSERT_TRUE(wait_for([&] { return Flushed(); }));
  EXPECT_EQ(ViewText(), U("shown-bytes\r\n"));
  EXPECT_EQ(window->RecvCount, 23);
  const std::string rec = RecordText();
  EXPECT_EQ(rec.find("hidden-bytes"), std::string::npos);
  EXPECT_NE(rec.find("shown-bytes"), std::string::npos);
  EXPECT_NE(rec.find(":打开串口－COM7－115200!"), std::string::npos);
  // "清除内容" resets both counters.
  window->btnClearClick();
  EXPECT_EQ(window->RecvCount, 0);
  EXPECT_EQ(window->SentCount, 0);
  EXPECT_EQ(window->stb->Panels(2)->Text(), U("接收:0字节"));
}

TEST_F(WindowTest, EscapeViewShowsPairsAndMarkers) {
  OpenPort();
  window->cxCombDispMode->SetItemIndex(commwin::dmEscape);
  window->plusMmo->Clear();
  PeerWriteAndHandle("a\xC4\xE3" "b\xC4" "A\x01\r\n");
  ASSERT_TRUE(wait_for([&] { return Flushed(); }));
  EXPECT_EQ(window->plusMmo->Lines()->Text(), U("a你b[C4]A[01][0D][0A]\r\n"));
  EXPECT_EQ(window->plusMmo->BackgroundAt(0, 4), QColor(0, 255, 0));
  // Without "显示汉字" every byte of 127 and more is a marker.
  window->miDispHzClick();
  EXPECT_FALSE(window->ShowChinese);
  window->plusMmo->Clear();
  PeerWriteAndHandle("\xC4\xE3");
  EXPECT_EQ(window->plusMmo->Lines()->Text(), U("[C4][E3]\r\n"));
}

TEST_F(WindowTest, MixedModeKeepsTheNewestBytes) {
  OpenPort();
  window->cxCombDispMode->SetItemIndex(commwin::dmMixed);
  const std::vector<uint8_t> data = testsupport::RandomBytes(30000, 7);
  bool written = false;
  std::thread writer([&] { written = peer.Write(data.data(), data.size()); });
  const bool all = wait_for([&] { return window->RecvCount >= 30000; });
  writer.join();
  ASSERT_TRUE(written);
  ASSERT_TRUE(all);
  const QByteArray& held = window->MPHexEditor->Data();
  ASSERT_LE(held.size(), 20480);
  ASSERT_GT(held.size(), 10240);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data.data()) + 30000 - held.size(),
                       held.size()),
            held);
  EXPECT_EQ(window->mmoData->LineCount(), 4);  // the text view is left alone
}

TEST_F(WindowTest, AutoReplyEchoesToThePort) {
  OpenPort();
  window->cxCbComAutoRet->SetChecked(true);
  PeerWrite("echo me");
  EXPECT_EQ(PeerRead(7), "echo me");
  EXPECT_EQ(window->SentCount, 7);
  window->cbLoopback->SetChecked(true);
  EXPECT_FALSE(window->cxCbComAutoRet->Checked());
}

TEST_F(WindowTest, LoopbackReturnsSentBytesWithoutTouchingTheLine) {
  OpenPort();
  window->cbAutoNewLine->SetChecked(true);
  window->cbNewLine1->SetChecked(false);
  window->cbLoopback->SetChecked(true);
  ASSERT_TRUE(window->com1->LoopbackMode);
  ClearView();
  Send(0, QStringLiteral("round"));
  ASSERT_TRUE(wait_for([&] { return window->RecvCount == 5 && Flushed(); }));
  EXPECT_EQ(window->SentCount, 5);
  EXPECT_EQ(ViewText(), U("round\r\n"));
  EXPECT_EQ(peer.Pending(), 0);
  // Off again: the next send goes to the line.
  window->cbLoopback->SetChecked(false);
  Send(0, QStringLiteral("out"));
  EXPECT_EQ(PeerRead(3), "out");
  EXPECT_EQ(window->RecvCount, 5);
}

// Without line breaks, to compare what was shown or recorded with what came.
std::string unbroken(std::string s) {
  std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
  return s;
}

// A burst of a megabyte from the line: every byte is counted, recorded and,
// within the view's limits, shown, in each display mode.
TEST_F(WindowTest, MegabyteBurstIsShownWithoutLossInEveryMode) {
  OpenPort();
  window->cbAutoNewLine->SetChecked(false);
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) text += "line " + std::to_string(i) + "\r\n";
  const std::string tail = unbroken(text.substr(text.size() - 2000));
  struct Case {
    int mode;
    const char* name;
  };
  for (const Case c : {Case{commwin::dmText, "text"}, Case{commwin::dmHex, "hex"},
                       Case{commwin::dmEscape, "escape"}, Case{commwin::dmMixed, "editor"}}) {
    SCOPED_TRACE(c.name);
    window->cxCombDispMode->SetItemIndex(c.mode);
    ClearView();
    window->plusMmo->Clear();
    const size_t record_before = RecordText().size();
    bool written = false;
    std::thread writer([&] { written = peer.Write(text); });
    const bool all = wait_for([&] { return window->RecvCount >= int(text.size()); }, 60000);
    writer.join();
    ASSERT_TRUE(written);
    ASSERT_TRUE(all);
    ASSERT_TRUE(wait_for([&] { return Flushed(); }));
    EXPECT_EQ(window->RecvCount, int(text.size()));
    // The record holds every byte in order (each chunk on a line of its own).
    const std::string rec = unbroken(RecordText().substr(record_before));
    switch (c.mode) {
      case commwin::dmText: {
        EXPECT_NE(rec.find(unbroken(text)), std::string::npos);
        // The view the newest lines.
        EXPECT_TRUE(unbroken(ViewText().toStdString()).ends_with(tail));
        break;
      }
      case commwin::dmHex: {
        EXPECT_NE(rec.find(commwin::HexPairs(text)), std::string::npos);
        EXPECT_TRUE(unbroken(ViewText().toStdString())
                        .ends_with(commwin::HexPairs(text.substr(text.size() - 600))));
        break;
      }
      case commwin::dmEscape: {
        // Shown, not recorded; line ends as markers, the view bounded.
        EXPECT_EQ(rec.find("line 1"), std::string::npos);
        const std::string view = unbroken(window->plusMmo->Lines()->Text().toStdString());
        std::string expect;
        for (char ch : text.substr(text.size() - 600))
          expect += ch == '\r' ? "[0D]" : ch == '\n' ? "[0A]" : std::string(1, ch);
        EXPECT_TRUE(view.ends_with(expect)) << view.substr(view.size() - 100);
        EXPECT_LE(window->plusMmo->LineCount(), 500);
        break;
      }
      case commwin::dmMixed: {
        const QByteArray& held = window->MPHexEditor->Data();
        ASSERT_GT(held.size(), 10240);
        EXPECT_EQ(held, QByteArray::fromStdString(text.substr(text.size() - size_t(held.size()))));
        break;
      }
    }
  }
}

// The right tool panel starts collapsed; a click on its splitter's handle
// shows the open button, and a click on that button opens the port.
TEST_F(WindowTest, RightPanelHandleShowsTheOpenButton) {
  plat::Splitter* split = window->cxSplitter3;
  ASSERT_TRUE(split->Closed());
  EXPECT_EQ(window->Panel1->Width(), 0);
  EXPECT_TRUE(window->cxSplitter1->Closed());
  EXPECT_TRUE(split->Widget()->isVisible());
  EXPECT_GE(split->Width(), plat::Splitter::kButtonThickness);
  EXPECT_TRUE(split->Widget()->toolTip().contains(U("右侧工具栏")));
  EXPECT_TRUE(window->cxSplitter1->Widget()->toolTip().contains(U("左侧工具栏")));
  // The welcome lines point at the left tool panel: its handle is there.
  EXPECT_TRUE(window->cxSplitter1->Widget()->isVisible());
  EXPECT_FALSE(window->cxSplitter1->HandleRect().isEmpty());
  EXPECT_EQ(window->mmoData->Line(2), U("2.双击左侧工具栏中命令树节点执行该命令操作。"));
  auto click = [](QWidget* w, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  };
  click(split->Widget(), split->HandleRect().center());
  EXPECT_FALSE(split->Closed());
  QWidget* open = window->cxBtnOpenSerial->Widget();
  ASSERT_TRUE(open->isVisible());
  EXPECT_EQ(window->cxBtnOpenSerial->Caption(), U("打开串口"));
  // The whole button lies inside the panel, and the panel inside the window.
  const QRect in_panel(open->mapTo(window->Panel1->Widget(), QPoint(0, 0)), open->size());
  EXPECT_TRUE(window->Panel1->Widget()->rect().contains(in_panel));
  EXPECT_TRUE(window->Widget()->rect().contains(
      QRect(window->Panel1->Widget()->mapTo(window->Widget(), QPoint(0, 0)),
            window->Panel1->Widget()->size())));
  window->cbComnum->SetText(QStringLiteral("COM%1").arg(kCom));
  click(open, open->rect().center());
  EXPECT_TRUE(window->com1->Open()) << (messages.empty() ? "" : messages.back().toStdString());
  EXPECT_FALSE(window->cxBtnOpenSerial->Enabled());
  // And the handle closes the panel again.
  click(split->Widget(), split->HandleRect().center());
  EXPECT_TRUE(split->Closed());
  EXPECT_EQ(window->Panel1->Width(), 0);
}

// The device going away while the port is open closes the port in the
// window; a send is then refused as on any closed port, and the port opens
// again once a device is back.
TEST_F(WindowTest, LostDeviceClosesThePortInTheWindow) {
  OpenPort();
  ClearView();
  peer.CloseMaster();
  ASSERT_TRUE(wait_for([&] { return !window->com1->Open(); }));
  ASSERT_GE(window->mmoData->LineCount(), 1);
  EXPECT_EQ(window->mmoData->Line(0),
            U("串口线路错误:10，串口设备已断开（设备被拔出或对端已关闭），串口已关闭。"));
  EXPECT_EQ(window->shpSerial->BrushColor(), plat::clBtnFace);
  EXPECT_EQ(window->lblComnum->Color(), plat::clBtnFace);
  EXPECT_TRUE(window->cxBtnOpenSerial->Enabled());
  EXPECT_FALSE(window->cxBtnCloseSerial->Enabled());
  EXPECT_NE(RecordText().find(":关闭串口!"), std::string::npos);
  // A send is refused in words, with no message box.
  window->cbNewLine1->SetChecked(false);
  ClearView();
  Send(0, QStringLiteral("late"));
  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
  EXPECT_EQ(ViewText(), U("发送错误:串口没有打开\r\n"));
  EXPECT_EQ(window->SentCount, 0);
  // A new device under the same number opens and carries data.
  testsupport::PtyPeer again(kCom);
  window->cxBtnOpenSerial->Click();
  ASSERT_TRUE(window->com1->Open()) << (messages.empty() ? "" : messages.back().toStdString());
  EXPECT_EQ(window->shpSerial->BrushColor(), plat::clLime);
  Send(0, QStringLiteral("back"));
  auto got = again.Read(4, kWaitMs);
  EXPECT_EQ(std::string(got.begin(), got.end()), "back");
}

// A baud rate typed into the box of an open port takes effect once, when the
// edit is done: by Enter, by the focus leaving the box, by a pick from its list.
TEST_F(WindowTest, TypedBaudRateReopensThePortOnceWhenTheEditIsDone) {
  OpenPort();
  QComboBox* box = window->cbComBaud->View();
  auto opens = [] {
    const std::string rec = RecordText();
    int n = 0;
    for (size_t at = rec.find(":打开串口"); at != std::string::npos; at = rec.find(":打开串口", at + 1))
      ++n;
    return n;
  };
  auto type = [&](const QString& text) {
    box->lineEdit()->selectAll();
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(box->lineEdit(), &press);
    }
  };
  struct Done {
    const char* how;
    const char* baud;
    std::function<void()> finish;
  };
  const Done cases[] = {
      {"Enter", "9600",
       [&] {
         QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QApplication::sendEvent(box->lineEdit(), &enter);
       }},
      {"focus leaving", "4800",
       [&] {
         QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
         QApplication::sendEvent(box->lineEdit(), &out);
       }},
      {"a pick from the list", "57600",
       [&] {
         box->setCurrentIndex(box->findText(QStringLiteral("57600")));
         emit box->activated(box->currentIndex());
       }},
  };
  for (const Done& d : cases) {
    SCOPED_TRACE(d.how);
    const int before = opens();
    type(QString::fromLatin1(d.baud));
    EXPECT_EQ(opens(), before);  // still typing: the port is as it was
    EXPECT_EQ(window->com1->Baud(), 115200u);
    d.finish();
    EXPECT_EQ(opens(), before + 1);
    EXPECT_TRUE(window->com1->Open());
    EXPECT_EQ(window->com1->Baud(), uint32_t(std::stoi(d.baud)));
    EXPECT_NE(RecordText().find(std::string(":打开串口－COM7－") + d.baud + "!"), std::string::npos);
    // Back to the rate the next case starts from, as a program sets it.
    window->cbComBaud->SetText(QStringLiteral("115200"));
    EXPECT_EQ(window->com1->Baud(), 115200u);
  }
  // A bad rate typed into an open port's box is refused and the port stays
  // open at its rate.
  messages.clear();
  const int before = opens();
  type(QStringLiteral("0"));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(box->lineEdit(), &enter);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].startsWith(U("波特率“0”")));
  EXPECT_TRUE(window->com1->Open());
  EXPECT_EQ(window->com1->Baud(), 115200u);
  EXPECT_EQ(opens(), before);
  // The box shows the rate the port still runs at.
  EXPECT_EQ(window->cbComBaud->Text(), QStringLiteral("115200"));
}

TEST_F(WindowTest, SerialOpenFailsForMissingDeviceAndCloseWritesItsLine) {
  window->cbComnum->SetText(QStringLiteral("COM250"));
  window->btnOpenClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], U("打开串口失败，串口已被打开或没有该设备!"));
  EXPECT_FALSE(window->com1->Open());
  EXPECT_TRUE(window->cxBtnOpenSerial->Enabled());
  messages.clear();
  window->cbComparity->SetText(U("奇偶"));
  OpenPort();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], U("奇偶校验设置错误!"));
  EXPECT_EQ(window->com1->Parity(), ports::pNone);
  EXPECT_FALSE(window->cxBtnOpenSerial->Enabled());
  EXPECT_TRUE(window->cxBtnCloseSerial->Enabled());
  EXPECT_EQ(window->SetParityIndex(5), 0);
  EXPECT_EQ(window->SetParityIndex(2), 1);
  EXPECT_EQ(window->com1->Parity(), ports::pEven);
  EXPECT_EQ(window->cbComparity->Text(), U("偶"));
  EXPECT_TRUE(window->com1->Open());
  window->cxBtnCloseSerialClick();
  EXPECT_FALSE(window->com1->Open());
  EXPECT_NE(RecordText().find(":关闭串口!"), std::string::npos);
}

}  // namespace
