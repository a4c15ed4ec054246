#pragma once
// The communication window: the window of one link. It owns its port
// components, timers and controls, sends what the user types through the
// channel of the current mode, shows what arrives in one of four display modes
// and writes both to the day's record file.
//
// The window is a form embedded in a host widget (a tab page of the frame, or
// the main window while there is no frame). Its window messages arrive at a
// message target (Handle()). Later pages plug in through window_services.h.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commwin/port_list.h"
#include "commwin/window_services.h"
#include "netsvc/net_trivial_ftp.h"
#include "netsvc/net_trivial_ftp_server.h"
#include "netsvc/sniffer.h"
#include "netsvc/ui/transfer_form.h"
#include "platform/base/exception.h"
#include "platform/monitor/monitor_link.h"
#include "platform/msg/message.h"
#include "platform/text/gbk.h"
#include "platform/ui/forms.h"
#include "platform/ui/control.h"
#include "script/command_store.h"

class QSoundEffect;
class QPainter;
class QRect;

class QFileSystemWatcher;

namespace plat {
class Button;
class CheckBox;
class ComboBox;
class ClientSocket;
class CustomWinSocket;
class GroupBox;
class HexEditor;
class Inspector;
class ScrollBox;
class SpeedButton;
class TreeNode;
class TreeView;
class TreeList;
class TreeListNode;
class Label;
class ListBox;
class ListItem;
class ListView;
class ServerSocket;
class UdpBinding;
class UdpClient;
class UdpServer;
class Memo;
class MenuItem;
class PageControl;
class Panel;
class PopupMenu;
class RadioButton;
class Shape;
class Splitter;
class StatusBar;
class SynMemo;
class StatusPanel;
class TabSheet;
class TextView;
class EscapeView;
class Timer;
class TrackBar;
class WidgetControl;
}  // namespace plat

namespace ports {
class TLinkComPort;
class TLinkCustomComPort;
class TLinkWinsockPort;
}  // namespace ports

namespace zmodem {
class TLinkCustomProtocol;
class TLinkProtocol;
class TLinkProtocolStatus;
}  // namespace zmodem

class TLinkTerminal;

namespace commwin {

class EscapeBatch;
class FitLayout;
class SendBox;
class TPingIP;
class TftpClientJob;

// A send that no channel of the current mode took: it is not open, has
// nobody to send to, or cannot carry that much in one piece.
class ESendRefused : public plat::Exception {
 public:
  explicit ESendRefused(const QString& why) : plat::Exception(why.toStdString()) {}
};

// A pending line this long is shown at once, not at the end of the flush
// interval.
constexpr int kPendingFlushChars = 65536;

// Display modes of cxCombDispMode.
enum DisplayMode : int { dmText = 0, dmHex = 1, dmMixed = 2, dmEscape = 3 };

class Tmainfm : public plat::Form, public netsvc::TransferOwner {
 public:
  // The window's messages.
  static constexpr uint32_t PlayWavMsg = 0x8888;
  static constexpr uint32_t SetBorderMsg = 0x8889;
  static constexpr uint32_t FlashTitleMsg = 0x8890;
  static constexpr uint32_t ClearSomeDataMsg = 0x8891;
  static constexpr uint32_t CloseVclWinMsg = 0x8892;

  // Builds the window inside host (a tab page or the main window) and runs its
  // creation. A failure in the creation is shown and the window closes itself:
  // CreationFailed() then tells, and the owner frees it.
  explicit Tmainfm(plat::Component* owner, QWidget* host = nullptr);
  ~Tmainfm() override;

  bool CreationFailed() const { return creation_failed_; }
  plat::MsgHandle Handle() const;

  // ---- life cycle ----
  void FormShow();
  void FormActivate();
  // Runs the close steps (never refuses); FormClose follows from Close().
  void FormCloseQuery(bool& can_close);
  void FormClose(plat::TCloseAction& action);
  // Closes the window: close query, close, the window frees itself later.
  void CloseWindow();

  // ---- page helpers ----
  void ShowDataPageOf(plat::Control* c);
  void ShowParamPageOf(plat::Control* c);
  void ShowCtrlsPageOf(plat::Control* c);

  // ---- basic functions ----
  void btnClearClick();
  void btnExitClick();
  void btnHelpClick();
  void cxBtnPauseDispClick();
  void btnViewRecClick();
  void cxBtnCalcClick();
  void btn2Click();
  void MirrorQuickMenu(plat::PopupMenu* popup);

  // ---- send path ----
  void btnSendClick();
  void SendFromSendBox();
  // text: GBK bytes (or hexadecimal text when hex); preScript: source of the
  // pre-processing script, empty for none.
  void SendText(const QByteArray& text, bool hex, const std::string& preScript);
  void RunScriptText(const std::string& text);
  bool RunPreProcess(const std::string& script, const QByteArray& in, QByteArray& out,
                     int& out_length);
  void DoSendByte(uint8_t b);
  void DoSendString(const QByteArray& text);
  void DoSendBuffer(const uint8_t* data, int count);
  void EchoSent(const QByteArray& bytes);
  // The channel dispatcher: writes to every selected channel that is open;
  // ESendRefused when none took the bytes, the channel's error when a write
  // failed.
  void com1_PutChar(uint8_t b);
  void com1_SendBuf(const void* data, int count);
  void com1_PutString(const QByteArray& text);
  // Command strings (prefix and content, UTF-8).
  void AddHistoryCmd(const std::string& command);
  void AddCmdRecord(const std::string& command);
  void cmbSendModePropertiesChange();

  // ---- receive and display ----
  void com1TriggerAvail(ports::TLinkCustomComPort* cp, uint16_t count);
  void com1TriggerLineError(ports::TLinkCustomComPort* cp, uint16_t error, bool line_break);
  void LinkWinsockPort1TriggerAvail(ports::TLinkCustomComPort* cp, uint16_t count);
  // Shows one chunk of received or sent data (GBK bytes, or hexadecimal text
  // when hex) and records it. prefix_len: leading characters that are not
  // data (the peer prefix of the server modes), left out of the byte count.
  void DisplayData(const QByteArray& data, bool sent, bool hex, int prefix_len = 0);
  void DisplayLine(const QString& text);
  void tmNextLine1Timer();
  void tmNextLine2Timer();
  void tmrScrollTimer();
  void AppendByteMarker(uint8_t b);
  void cxCombDispModeChange();
  void tbDispDelay1Change();
  void cbDispTimeClick();
  void miDispHzClick();
  void ClearSomeData();
  void FlashTitle();
  void Timer1Timer();

  // ---- serial port ----
  void btnOpenClick();
  void cxBtnCloseSerialClick();
  void cbComnumChange();
  void cbComBaudChange();
  void cbComparityChange();
  void cxCbRtsClick();
  void cxCbDTRClick();
  // Loads a script file and runs it as the window's script.
  void RunScriptFile(const QString& name);
  void ReopenPort();
  int SetParityIndex(int value);

  // ---- serial port list ----
  // Scans the serial devices and rebuilds the port list when something
  // changed (or the list is not built yet).
  void RefreshPortList();
  // One scan of the devices; true when a port appeared, went, was renamed or
  // changed its state. all_classes: every device, not only serial ports.
  bool ScanPortDevices(bool all_classes);
  // Serial ports of the system's serial-port map.
  int CountRegistryPorts() const;
  // Press on the port box: refresh, then size the drop-down to the names.
  void cbComnumMouseDown();

  // ---- channel modes ----
  // The mode switch (a change of cxCombMode).
  void cxComboBox1PropertiesChange();
  // TCP client.
  void cxBtnSktCltConnectClick();
  void cxBtnSktCltCloseClick();
  void cs1Connect(plat::CustomWinSocket* socket);
  void cs1Disconnect(plat::CustomWinSocket* socket);
  void cs1Error(plat::CustomWinSocket* socket, int& error_code);
  void cs1Read(plat::CustomWinSocket* socket);
  // TCP server.
  void cxBtnStartListenClick();
  void cxBtnStopListenClick();
  void ss1Listen();
  void ss1Accept(plat::CustomWinSocket* socket);
  void ss1ClientConnect(plat::CustomWinSocket* socket);
  void ss1ClientDisconnect(plat::CustomWinSocket* socket);
  void ss1ClientError(plat::CustomWinSocket* socket, int& error_code);
  void ss1ClientRead(plat::CustomWinSocket* socket);
  // UDP client and server.
  void cxBtnUdpCltConnectClick();
  void cxBtnUdpCltCloseClick();
  void cxBtnStartListen1Click();
  void cxBtnStopListen1Click();
  void NetAsyncUDPClient1UDPRead(const QByteArray& data, plat::UdpBinding* binding);
  void NetUDPServer1UDPRead(const QByteArray& data, plat::UdpBinding* binding);
  // Telnet.
  void cxBtnTelnetConnectClick();
  void cxBtnTelnetCloseClick();
  void LinkWinsockPort1WsConnect();
  void LinkWinsockPort1WsDisconnect();
  // Serial proxy.
  void cxBtnOpenProxyClick();
  void cxBtnCloseProxyClick();
  void cxBtnOpenSerial1Click();
  void cxBtnCloseSerial1Click();
  void ss2Listen();
  void ss2Accept(plat::CustomWinSocket* socket);
  void ss2ClientConnect(plat::CustomWinSocket* socket);
  void ss2ClientDisconnect(plat::CustomWinSocket* socket);
  void ss2ClientError(plat::CustomWinSocket* socket, int& error_code);
  void ss2ClientRead(plat::CustomWinSocket* socket);
  // History of the address and port boxes (leaving one of them).
  void combSktCltIPExit(plat::ComboBox* box);
  // The Telnet data go to the terminal (false: to the data view).
  bool TelnetOnTerminal() const { return telnet_on_terminal_; }

  // ---- settings ----
  // Writes config.ini (the keys of every save and those of the given mode)
  // and config.bin; nothing while LoadingConfig is set.
  void SaveConfig(const QString& mode_caption);
  // Reads config.bin, then config.ini, into the window.
  void LoadConfig();
  void SaveConfigBin();
  void LoadConfigBin();
  // "参数设置".
  void cxBtnSetupClick();

  // ---- components ----
  ports::TLinkComPort* com1 = nullptr;
  ports::TLinkWinsockPort* LinkWinsockPort1 = nullptr;
  plat::ClientSocket* cs1 = nullptr;
  plat::ServerSocket* ss1 = nullptr;  // TCP server
  plat::ServerSocket* ss2 = nullptr;  // serial proxy
  plat::UdpClient* NetAsyncUDPClient1 = nullptr;
  plat::UdpServer* UDPServer = nullptr;
  plat::Timer* Timer1 = nullptr;
  plat::Timer* tmNextLine1 = nullptr;
  plat::Timer* tmNextLine2 = nullptr;
  plat::Timer* tmrScroll = nullptr;
  plat::Timer* tmrErrCheck = nullptr;
  plat::Timer* tmSaveDisp = nullptr;
  // Plays the wave file of message 0x8888 (made on first use).
  QSoundEffect* MediaPlayer1 = nullptr;

  // ---- controls ----
  plat::StatusBar* stb = nullptr;
  plat::Panel* Panel1 = nullptr;  // right tool panel
  plat::Splitter* cxSplitter3 = nullptr;
  plat::ComboBox* cxCombMode = nullptr;
  plat::RadioButton *cxRbSerial = nullptr, *cxRbSktClient = nullptr, *cxRbSktServer = nullptr,
                    *cxRbUdpClient = nullptr, *cxRbUdpServer = nullptr,
                    *cxRbTelnetClient = nullptr, *cxRbPing = nullptr, *cxRbTftpSrv = nullptr,
                    *cxRbTftpClt = nullptr;
  plat::PageControl* cxPcCtrls = nullptr;
  // Button pages, one per mode in the order of the mode list.
  plat::TabSheet *tsCtrlsSerial = nullptr, *tsCtrlsProxy = nullptr, *tsCtrlsSktClient = nullptr,
                 *tsCtrlsSktServer = nullptr, *tsCtrlsUdpClient = nullptr,
                 *tsCtrlsUdpServer = nullptr, *tsCtrlsTelnet = nullptr, *tsCtrlsPing = nullptr,
                 *tsCtrlsTftpClt = nullptr, *tsCtrlsTftpSrv = nullptr, *tsCtrlsSniffer = nullptr,
                 *tsCtrlsMonitor = nullptr, *tsCtrlsVirtual = nullptr;
  plat::Button *cxBtnOpenSerial = nullptr, *cxBtnCloseSerial = nullptr;
  plat::Button *cxBtnOpenProxy = nullptr, *cxBtnCloseProxy = nullptr,
               *cxBtnOpenSerial1 = nullptr, *cxBtnCloseSerial1 = nullptr;
  plat::Button *cxBtnSktCltConnect = nullptr, *cxBtnSktCltClose = nullptr;
  plat::Button *cxBtnStartListen = nullptr, *cxBtnStopListen = nullptr;
  plat::Button *cxBtnUdpCltConnect = nullptr, *cxBtnUdpCltClose = nullptr;
  plat::Button *cxBtnStartListen1 = nullptr, *cxBtnStopListen1 = nullptr;
  plat::Button *cxBtnTelnetConnect = nullptr, *cxBtnTelnetClose = nullptr;
  plat::Button *cxBtnStartPing = nullptr, *cxBtnStopPing = nullptr;
  plat::Button *btnClear = nullptr, *btnViewRec = nullptr, *btnHelp = nullptr, *btnExit = nullptr,
               *cxBtnSetup = nullptr, *cxBtnPauseDisp = nullptr, *cxButton11 = nullptr,
               *cxBtnCalc = nullptr, *btn2 = nullptr;
  plat::Panel* Panel6 = nullptr;  // left tool panel
  plat::Splitter* cxSplitter1 = nullptr;
  plat::PageControl* cxPageControl1 = nullptr;  // pages of the left tool panel
  plat::TabSheet *tsBasic = nullptr, *tsExtension = nullptr, *tsScript = nullptr,
                 *tsRecord = nullptr, *tsProtocol = nullptr;
  plat::ListBox *lbCmdRec = nullptr, *lbNormalCmd = nullptr;
  plat::Panel* pnlParamStrip = nullptr;
  plat::PageControl* cxPcParam = nullptr;
  plat::TabSheet* pnlCom1 = nullptr;
  plat::ComboBox *cbComnum = nullptr, *cbComBaud = nullptr, *cbComparity = nullptr,
                 *cbComDataBits = nullptr, *cbComStopBits = nullptr;
  plat::Label *lblComnum = nullptr, *lblComName = nullptr;
  plat::Shape* shpSerial = nullptr;
  plat::CheckBox *cxCbRts = nullptr, *cxCbDTR = nullptr, *cxCbComAutoRet = nullptr,
                 *cbLoopback = nullptr, *cbTerminal = nullptr;
  // Parameter pages of the network modes and of the modes that come later.
  plat::TabSheet *pnlSktClient = nullptr, *pnlSktServer = nullptr, *pnlUdpClient = nullptr,
                 *pnlUdpServer = nullptr, *pnlTelnetClient = nullptr, *pnlPing = nullptr,
                 *pnlTftpParam = nullptr, *pnlSnifferParam = nullptr, *pnlMonitorParam = nullptr,
                 *pnlVirtualParam = nullptr;
  plat::ComboBox *combSktCltIP = nullptr, *combSktCltPort = nullptr, *combSktSrvIP = nullptr,
                 *combSktSrvPort = nullptr, *combUdpCltIP = nullptr, *combUdpCltPort = nullptr,
                 *combUdpSrvIP = nullptr, *combUdpSrvPort = nullptr, *combTelnetCltIP = nullptr,
                 *combTelnetCltPort = nullptr, *combPingIP = nullptr, *combPingCount = nullptr;
  plat::Label *lblSktCltState = nullptr, *lblSktSrvState = nullptr, *lblUdpCltState = nullptr,
              *lblUdpSrvState = nullptr, *lblTelnetCltState = nullptr,
              *lblSerialProxyState = nullptr, *lblPingState = nullptr;
  plat::Shape *shpSktClt = nullptr, *shpSktSrv = nullptr, *shpUdpClt = nullptr,
              *shpUdpSrv = nullptr, *shpTelnet = nullptr, *shpSerialProxy = nullptr;
  plat::CheckBox *cxCbSktCltAutoRet = nullptr, *cxCbSktSrvAutoRet = nullptr,
                 *cxCbUdpCltAutoRet = nullptr, *cxCbUdpSrvAutoRet = nullptr,
                 *cxCbDispIP = nullptr, *cxCbDispIP1 = nullptr;
  plat::PageControl* cxPcParam1 = nullptr;
  plat::TabSheet* tsParam1 = nullptr;
  plat::TabSheet* tsProxyParam = nullptr;  // "代理参数"
  plat::ComboBox* combSerialProxyPort = nullptr;
  plat::Panel* pnlDispOptions = nullptr;  // the display options of "参数1"
  plat::ComboBox* cxCombDispMode = nullptr;
  plat::CheckBox *cbDispTime = nullptr, *cbAutoNewLine = nullptr, *cbDispSend = nullptr;
  plat::TrackBar* tbDispDelay1 = nullptr;
  plat::Label* lblDispDelay = nullptr;
  plat::Panel* Panel3 = nullptr;  // send panel
  plat::Splitter* cxSplitter8 = nullptr;
  plat::SynMemo* combSendData = nullptr;
  plat::ComboBox* cmbSendMode = nullptr;
  plat::CheckBox *cbNoSpace = nullptr, *cbNewLine1 = nullptr, *cbFrameSend = nullptr;
  plat::Button *btnHisCmd = nullptr, *btnSend = nullptr;
  plat::PopupMenu* ppmHisCmd = nullptr;
  plat::PopupMenu* ppmLuaEdit = nullptr;
  plat::MenuItem* miLoadFile = nullptr;
  plat::PopupMenu* ppmData = nullptr;
  plat::MenuItem* miDispHz = nullptr;
  plat::PageControl* cxPc = nullptr;  // data views
  plat::TabSheet *tsText = nullptr, *tsTerminal = nullptr, *tsHex = nullptr, *tsEscape = nullptr,
                 *tsProxy = nullptr, *tsTftpSrvData = nullptr, *tsTftpCltData = nullptr,
                 *tsSnifferData = nullptr, *tsMonitorData = nullptr, *tsVirtualData = nullptr;
  plat::ListView* lvSerialProxy = nullptr;
  plat::Memo* mmoSerialProxy = nullptr;
  plat::TextView* mmoData = nullptr;
  plat::EscapeView* plusMmo = nullptr;
  plat::HexEditor* MPHexEditor = nullptr;
  plat::Panel* pnlScript = nullptr;
  plat::Splitter* cxSplitter2 = nullptr;
  plat::Memo* mmoLuaOutput = nullptr;

  // The views behind the controls above.
  // The send box as the escape expander marks it.
  SendBox& SendBoxMarks() { return *send_box_; }
  TerminalPane* LinkTerminal1() const { return terminal_.get(); }

  // ---- state ----
  int SentCount = 0;
  int RecvCount = 0;
  bool DisplayPaused = false;
  QByteArray PendingRecvLine;
  QByteArray PendingSentLine;
  bool LastWasSent = false;
  bool LineEndPending = false;
  uint8_t LastRecvChar = 0;
  uint8_t PendingLeadByte = 0;
  bool ShowChinese = true;
  std::string PreScriptText;
  std::unique_ptr<ScriptHost> MainScript;
  std::unique_ptr<ScriptHost> PreScript;
  std::string UdpPeerIP;
  int UdpPeerPort = 0;
  QString ModeCaption;
  int LayoutMode = 0;
  PortArray<int> PortPresent{};
  PortArray<int> PortState{};
  PortArray<QString> PortName{};
  QString WavFileName;
  QStringList ScriptLines;
  QString ScriptFileName;
  // Index of the first script item of the terminal popup.
  int ScriptMenuStart = 7;

  // Settings shared by every window (process-wide).
  static uint8_t NewLineChar0;  // newline bytes of "发送新行"
  static uint8_t NewLineChar1;  // 0: a one-byte newline
  static QString NewLineStr;    // the newline as text (empty until settings are loaded)
  static bool ShowLeftToolSetting;
  static bool TerminalCrToCrLf;
  static bool LoadingConfig;  // a window is loading its settings: saves do nothing
  // Recomputes NewLineStr from the newline bytes (other pairs leave it).
  static void UpdateNewLineStr();

  // Settings of pages that come later, kept as loaded and written back.
  QString TftpRootDir;            // [TFtpSrv] RootDir
  bool TftpDispTitleProgress = false;
  // The terminal's command menu ("命令记录"), slot by slot.
  std::array<QString, 12> CmdMenuItems{};

  // ---- command tree of "基本" (command_tree.cpp) ----
  plat::TreeList* cxtlCmd = nullptr;
  plat::PopupMenu* ppmCmdTree = nullptr;
  plat::MenuItem *miEditCmd = nullptr, *miSaveModi = nullptr, *N54 = nullptr,
                 *miNewLine = nullptr, *miCopyToSendBox = nullptr, *miCopyCmd = nullptr,
                 *miPasteCmd = nullptr, *miDelCmd = nullptr, *N42 = nullptr, *N43 = nullptr,
                 *miDispMode = nullptr, *miDispMode0 = nullptr, *miDispMode1 = nullptr,
                 *miDispMode2 = nullptr, *miDispMode3 = nullptr;
  plat::MenuItem* N44 = nullptr;  // "保存" of the send box's popup
  // Weak: cleared when their node goes.
  plat::TreeListNode* SendBoxNode = nullptr;
  plat::TreeListNode* DragOriginParent = nullptr;
  bool TreeRefreshing = false;
  std::unique_ptr<script::TnData> CommandClipboard;
  // What the tree knows of Command.xml (read failure, bytes read or saved).
  script::CommandFileState CommandFile;
  script::CommandTreeModel& CommandModel();
  script::DisplayMode CmdDisplayMode() const;
  // The tool window is visible: node drags move nodes.
  bool CommandEditMode() const;
  void GetCmdItemsXml();
  void ExecuteCmdNode(bool allowFolder);
  void cxtlCmdDblClick();
  void cxtlCmdKeyDown(uint16_t& key);
  void cxtlCmdChange();
  void ppmCmdTreePopup();
  void miEditCmdClick();
  void miSaveModiClick();
  void N54Click();
  void miCopyCmdClick();
  void miPasteCmdClick();
  void miDelCmdClick();
  void N42Click();
  void N43Click();
  void cbDispModeChange(plat::MenuItem* item);
  void N44Click();
  // The raw editor of Command.xml (editor_link.cpp).
  void cxButton11Click();
  void cxtlCmdDragOver(plat::Component* source, int x, int y, bool& accept);
  void cxtlCmdDragDrop(plat::Component* source, int x, int y);
  void cxtlCmdEndDrag();
  void cxtlCmdExpanded(plat::TreeListNode* node);
  void cxtlCmdCollapsed(plat::TreeListNode* node);
  // The tool window's tree operations on the selected node. The new node
  // (CmdType S, CmdName "NEW", Cmd "new command") is selected; an empty tree
  // gains a top-level one.
  plat::TreeListNode* AddSiblingCmdNode();
  plat::TreeListNode* AddChildCmdNode();
  void MoveCmdNodeUp();
  void MoveCmdNodeDown();
  void MoveCmdNode(bool up);
  // Captions of the children of parent (null: the top level), not recursive.
  void RefreshCmdLevel(plat::TreeListNode* parent);
  // Saves the tree into Command.xml; asks before overwriting another window's
  // save. False when nothing was written.
  bool SaveCmdTree();
  // The tree enters edit mode: drag mode, fuchsia grid lines, focus on drag.
  void BeginCmdEditMode();
  // The tree leaves edit mode (tool window closed, another window active).
  void EndCmdEditMode();
  // Drops of text from the terminal or the data view: a new top-level S node.
  void AddDroppedCommand(const QString& text);

  // ---- command records, favourites, history menu (command_records.cpp) ----
  plat::PopupMenu* PopupMenu1 = nullptr;  // of lbCmdRec and lbNormalCmd
  plat::MenuItem *N24 = nullptr, *N27 = nullptr, *N29 = nullptr, *N25 = nullptr;
  int TerminalCmdCount = 0;
  int TerminalCursorRow = 0, TerminalCursorCol = 0;
  // Makes the twelve slots of the terminal's command menu in both menus (the
  // submenu "命令记录" and the popup of Ctrl+Up) and fills them from
  // CmdMenuItems; either may be null.
  void FillTerminalCmdMenus(plat::MenuItem* cmd1, plat::PopupMenu* ppmCmd);
  void AddTerminalCmdMenu(const QString& line);
  void RecordTerminalLine(const QString& row_text);
  void miCmdClick(plat::MenuItem* item);
  void LinkTerminal1CursorMoved(int row, int col);
  void LinkTerminal1KeyPress(char key);
  // Sends the first selected entry of list (double click, Enter).
  void SendListEntry(plat::ListBox* list);
  // Puts the first selected entry into the send box when "显示到命令栏" is on.
  void ShowListEntry(plat::ListBox* list);
  void lbCmdRecDblClick();
  void lbNormalCmdDblClick();
  void lbCmdRecMouseDown();
  void lbNormalCmdMouseDown();
  void lbCmdRecKeyUp(uint16_t key, plat::ShiftState shift);
  void lbNormalCmdKeyUp(uint16_t key, plat::ShiftState shift);
  void lbNormalCmdDragOver(plat::Component* source, plat::TDragState state, bool& accept);
  void lbNormalCmdDragDrop(plat::Component* source);
  void N24Click();
  void N27Click();
  void N29Click();
  void combSendData1DragDrop(plat::Component* source);
  // Drops on the terminal and on the data view.
  void SendDroppedCommand(plat::Component* source);
  void mmoDataDragDrop(plat::Component* source);
  void LinkTerminal1DragDrop(plat::Component* source);
  // The history menu's items.
  void miHisCmdAdvancedDrawItem(plat::MenuItem* item, QPainter& canvas, const QRect& rect,
                                uint32_t state);
  void miHisCmdMeasureItem(plat::MenuItem* item, int& width, int& height);
  // Binds the handlers above (creation).
  void BindCommandRecords();

  // The serial port list: one row per port number, present ports first.
  std::vector<PortRow> PortListRows;
  bool PortListOpen = false;

  // ---- script panel and host-function backends (host_backends.cpp,
  // script_panel.cpp) ----
  // Script tree page "脚本".
  plat::TreeView* tvLua = nullptr;
  plat::SpeedButton *SpeedButton3 = nullptr, *SpeedButton4 = nullptr, *SpeedButton5 = nullptr,
                    *SpeedButton6 = nullptr;  // 停止, 执行, 编辑, 刷新
  plat::Button* btn3 = nullptr;               // 目录
  plat::PopupMenu* ppmlua = nullptr;
  plat::MenuItem* miDbRun = nullptr;
  // The script panel: output and extension area, the second area.
  plat::PageControl* cxPageControl2 = nullptr;
  plat::TabSheet *tsLuaOutput = nullptr, *tsUserGui = nullptr;
  plat::Panel* pnlLuaOutput = nullptr;
  plat::SpeedButton* SpeedButton1 = nullptr;  // 清空输出
  plat::Splitter* cxSplitter4 = nullptr;
  plat::ScrollBox* panel7 = nullptr;
  plat::Label* label7 = nullptr;
  plat::Panel* pnlUserGui0 = nullptr;
  // The extension inspector of "扩展"; InspectorCurrentRow: its focused row.
  plat::Inspector* dxInspector1 = nullptr;
  uint64_t InspectorCurrentRow = 0;
  // The send box as C editor: syntax tree and popup items.
  plat::TreeView* tv1 = nullptr;
  plat::Splitter* cxSplitter9 = nullptr;
  plat::PopupMenu* ppmTv1 = nullptr;
  plat::MenuItem *N55 = nullptr, *miFormat = nullptr, *miCompileToObj = nullptr,
                 *niLayoutMode = nullptr;
  // The next script send compiles to this object file.
  bool CompileToLib = false;
  QString LibFileName;

  // AppDir + "/Script".
  QString ScriptDir() const;
  // Adds the ".c" files (when include_files) and folders under folder to
  // parent, folders recursively; a folder already on the path is skipped.
  void ScanScriptDir(plat::TreeView* tree, const QString& folder, plat::TreeNode* parent,
                     bool include_files);
  void sbtnExecLuaClick();
  void sbtnStopLuaClick();
  void flbLuaDblClick();
  void SpeedButton4Click();
  void SpeedButton5Click();
  void SpeedButton6Click();
  void btn3Click();
  void N14Click();
  void N46Click();
  void miDbRunClick();
  void SpeedButton1Click();
  // The path of a file node below ScriptDir ("" for folders).
  QString ScriptNodePath(plat::TreeNode* node) const;

  void ClearExtensionPanel();
  void ShowExtensionPanel(int height);
  void HideExtensionPanel();
  void ShowOutputPane(int width);
  void HideOutputPane();
  int FitExtensionHeight();
  void FitExtensionWidth();
  void FitExtensionPanel();
  void ApplyLayoutMode(int mode);
  void niLayoutModeClick();
  // Tabs of cxPageControl2 shown (the second area requested).
  void ShowUserGuiTabs();
  void ShowUserGuiPage();

  // Inspector rows; nodes are the rows' script handles.
  uint32_t AddInspectorCategory(uint32_t parent, const QString& caption);
  uint32_t AddInspectorText(uint32_t parent, const QString& caption, const QString& value);
  uint32_t AddInspectorPick(uint32_t parent, const QString& caption, const QString& value,
                            const QStringList& choices);
  uint32_t AddInspectorSpin(uint32_t parent, const QString& caption, int value, int min, int max);
  uint32_t AddInspectorCheck(uint32_t parent, const QString& caption, int value);
  QString GetInspectorRowValue(uint32_t node) const;
  QString GetInspectorRowCaption(uint32_t node) const;
  void SetInspectorRowValue(uint32_t node, const QString& text);
  void SetInspectorRowCaption(uint32_t node, const QString& text);
  void SetInspectorRowColor(uint32_t node, int color);
  void ClearInspectorRows();
  void ExpandInspectorRows();
  uint32_t InspectorNextRow(uint32_t node) const;
  uint32_t InspectorNextSibling(uint32_t node) const;
  uint32_t InspectorPrevSibling(uint32_t node) const;
  uint32_t InspectorFirstChild(uint32_t node) const;
  uint32_t InspectorParent(uint32_t node) const;
  void dxInspector1ChangeNode(uint64_t row);
  void dxInspector1DblClick();
  void dxInspector1Edited(uint64_t row);

  // Artistic Style on C source (GBK bytes in and out).
  static std::string FormatCSource(const std::string& text);
  void miFormatClick();
  void miCompileToObjClick();
  // The syntax tree: the send box's functions; N55 ("排序") sorts it.
  void RebuildSyntaxTree();
  void N55Click();

  void ShowLeftToolPanel();
  void HideLeftToolPanel();
  void ShowRightToolPanel();
  void HideRightToolPanel();
  void CloseCodePane() {}
  // WavFileName := name; message 0x8888 handled before it returns.
  void RequestPlayWav(const QString& name);
  // The forms of the main script (slots 100 down to 1) hidden, their slots
  // cleared and each deleted once no script code runs.
  void DestroyScriptForms();

  // Display mode (cxCombDispMode) and the data-view state it decides.
  int DispMode() const;
  bool TerminalVisible() const;
  // Status-bar panel texts.
  void UpdateSentPanel();
  void UpdateRecvPanel();

 private:
  void BuildComponents();
  void BuildControls();
  void BuildRightPanel();
  void BuildLeftPanel();
  void BuildParamStrip();
  void BuildSendPanel();
  void BuildDataViews();
  void BuildScriptPanel();
  void BuildScriptEditor();
  void BindEvents();
  void FormCreate();
  // The steps of FormCreate, in their order.
  void CreateSendBox();
  void ResetDisplayState();
  void CreateTerminal();
  void JoinFrame();
  void CreatePortList();
  void LoadSettingsAndFolders();
  void StartRecord();
  void CollapsePanels();
  void ResetCounters();
  void CreateNetworkPages();
  void SetCommandRecordHint();
  void ShowFirstPages();
  void RunCommandLineScript();
  void ShowWelcome();
  void RunParts(PartStep step);
  plat::MsgResult WindowProc(uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void PlayWav();
  void SetBorder();
  void CloseVclWin();
  void stbDrawPanel(plat::StatusBar* bar, plat::StatusPanel* panel, class QPainter& canvas,
                    const class QRect& rect);
  void ColourTab(bool activity);
  void ReportRecordFailure(const std::string& text);
  // Common receive steps for one chunk of the serial or Telnet line.
  void ReceiveChunk(const QByteArray& bytes);
  void ByteLoop(const QByteArray& bytes);
  void EscapeByte(uint8_t b);
  void FlushEscapePending();
  // The escape view's new-line limit, before text is added.
  void EscapeLineLimit();
  void EscapeMarker(uint8_t b);
  void StartFlushTimer(plat::Timer* t);
  QString DecodeShown(const QByteArray& data, bool sent, bool hex);
  void AppendHexWrapped(const QString& data);
  void WriteTerminalLine(const QString& text);
  void WriteChannels(const uint8_t* data, int count);
  // Runs a channel write: true when it went out. A refused send, and with
  // every_error any failure, becomes a "发送错误:" line and false; other
  // errors reach the caller.
  bool WriteOrReport(const std::function<void()>& write, bool every_error);
  void ShowSendError(const std::exception& e);
  void ApplyDispModeView();
  bool PortOpenRoutine();
  void ArmLineErrorTrigger();
  void ComSettingChanged();
  void UpdateSerialControls();
  void HistoryItemClick(plat::Component* sender);
  // History menu entries loaded from config.bin go below the ones there.
  void AppendHistoryCmd(const std::string& command);

  // Pages of the channel modes.
  void BuildModePages();
  // Stops the socket components without their events (closing).
  void CloseSockets();
  void BindModeEvents();
  void ResetModeLayout();
  void ApplyMode(const QString& caption);
  void ShowLaterModePages(plat::TabSheet* param, plat::TabSheet* ctrls, plat::TabSheet* data);
  void SetLinkState(plat::Label* label, plat::Shape* shape, const QString& text, bool up);
  void FillServerAddressBoxes();
  // Socket data in the common receive steps.
  enum class NetChannel { TcpClient, TcpServer, UdpClient, UdpServer };
  void ReceiveNet(NetChannel channel, const QByteArray& bytes, const std::string& local_ip,
                  int local_port, const std::string& peer_ip, int peer_port,
                  const std::function<void(const QByteArray&)>& reply);
  void ShowReplied(const QByteArray& bytes);
  void TelnetToDataView();
  // Serial proxy.
  void ProxySerialData();
  int ProxyRowOf(const std::string& ip, int port);
  void AddProxyCount(int row, int column, int64_t n);
  void AppendProxyLog(const QString& line);
  void ProxyOpenButtons(bool open);
  // Port list.
  void BindPortList();

  std::unique_ptr<plat::MessageTarget> target_;
  std::unique_ptr<SendBox> send_box_;
  std::unique_ptr<EscapeBatch> escape_;
  std::unique_ptr<TerminalPane> terminal_;
  std::unique_ptr<script::CommandTreeModel> cmd_model_;
  std::vector<plat::MenuItem*> term_cmd_items_[2];
  void BuildCommandTree();
  std::vector<std::unique_ptr<WindowPart>> parts_;
  plat::GbkStreamDecoder recv_decoder_;
  plat::GbkStreamDecoder sent_decoder_;
  QWidget* host_ = nullptr;
  // The last thing added to the text view was a whole line: data appended
  // next start a line of their own.
  bool text_tail_is_line_ = false;
  // PendingRecvLine starts with this many characters of peer prefix.
  int pending_prefix_len_ = 0;
  bool repaint_stopped_ = false;
  bool suppress_com_change_ = false;
  int line_error_trigger_ = 0;
  int port_listener_ = 0;
  bool port_list_refreshing_ = false;
  // The Telnet port's data go to the terminal (else to the data view).
  bool telnet_on_terminal_ = false;
  // The terminal can be bound to a port.
  bool terminal_binds_ = false;
  // Socket data keep the escape view's backgrounds as they are.
  bool escape_plain_background_ = false;
  bool mode_switching_ = false;
  bool settings_loaded_ = false;
  bool creation_failed_ = false;
  bool closing_ = false;
  bool closed_ = false;

  // ---- first contact: number checks, edits done, lost devices ----
  // The serial page's numbers as typed; EConvertError when one is not valid.
  void CheckSerialNumbers() const;
  // A box whose typed text takes effect once the edit is done (Enter, focus
  // leaving, a pick from its list); apply runs then, and at once for a text
  // set by the program.
  void ApplyWhenEditDone(plat::ComboBox* box, void (Tmainfm::*apply)());
  void SerialDeviceLost(int error);
  bool PortTextValid(const plat::ComboBox* box) const;
  std::vector<const plat::ComboBox*> edits_pending_;
  // Controls sized to the fonts in use (again after the device name changed).
  void FitToFonts();
  void SetCountPanel(int index, const QString& text);
  void WidenPanelToText(plat::StatusPanel* p);
  void FitParamStrip();
  std::unique_ptr<FitLayout> fit_;
  int param_width_ = 416;  // the parameter area's width at these fonts
  plat::Panel* pnlSendOpts = nullptr;

  // ---- hexadecimal views (mainfrm_hex.cpp; shared routines in hex_views.h) ----
 public:
  plat::PopupMenu* ppmHexEdit = nullptr;
  plat::MenuItem *N34 = nullptr, *text1 = nullptr, *N35 = nullptr, *mniN54 = nullptr,
                 *N37 = nullptr, *mniN52 = nullptr, *N321 = nullptr, *N36 = nullptr;
  // MPHexEditor's selection length, data size and selection start when the
  // statistics were last written; "清除内容" sets them to -1.
  int LastHexSelCount = 0, LastHexDataSize = 0, LastHexSelStart = 0;
  void N34Click();
  void text1Click();
  void N35Click();
  void mniN54Click();
  void N37Click();
  void mniN52Click();
  void N321Click();
  void N36Click();
  // Cell drawing of MPHexEditor: the selection statistics in status panel 3,
  // summed only when the selection or the size changed.
  void MPHexEditorDrawCell();
  // Content edited: HexEditorChanged for the main script, not again while it runs.
  void MPHexEditorChange();


  // ---- protocol analysis page tsProtocol (mainfrm_protocol.cpp) ----
  // Rows are named to scripts by 32-bit handles (0: the top level).
  plat::TreeList *tvPrtclData = nullptr, *tvPrtclDetail = nullptr;
  plat::HexEditor* mphePtlAna = nullptr;
  plat::Splitter *cxSplitter10 = nullptr, *cxSplitter11 = nullptr;
  plat::PopupMenu* pmPrtclTree = nullptr;
  plat::MenuItem* mniN55 = nullptr;
  // The data row whose bytes the analysis view shows (0: none).
  uint32_t LastProtocolDataRow = 0;
  void ShowProtocolPage();
  // A data row with a copy of len bytes from data (none for a negative
  // length or a null address); the new row's handle, 0 for an unknown parent.
  uint32_t AddProtocolDataNode(uint32_t parent, const QString& name, const uint8_t* data,
                               int len);
  // A detail row naming bytes start .. start + len - 1 of the selected data row.
  uint32_t AddProtocolDetailNode(uint32_t parent, const QString& name, int start, int len);
  void ClearProtocolTrees();
  void FreeTreeNodeData(plat::TreeList* tree);
  void tvPrtclDataSelectionChanged();
  void tvPrtclDetailChange();
  void mphePtlAnaMouseUp();
  void mniN55Click();
  // The first detail row in tree order whose range holds the byte; null for none.
  plat::TreeListNode* FindDetailRowAt(plat::TreeList* tree, int index) const;
  // The row a handle names in tree; null when it names none there.
  plat::TreeListNode* ProtocolRow(plat::TreeList* tree, uint32_t handle) const;
  uint32_t ProtocolRowHandle(const plat::TreeListNode* row) const;

 private:
  void BuildHexViews();
  bool hex_change_running_ = false;
  void BuildProtocolPage();
  // ---- capture view (mainfrm_capture.cpp) ----
 public:
  // Every packet since the last clear, and the eight class lists of indexes
  // into it: 0 ETH, 1 IP, 2 ARP, 3 ICMP, 4 TCP, 5 UDP, 6 TCP data, 7 UDP data.
  std::unique_ptr<netsvc::TSnifferMemory> PacketMemory;
  std::array<std::vector<int>, 8> CaptureLists{};
  std::unique_ptr<netsvc::TSnifferDump> CaptureDump;
  QString DumpFileName;
  QString SaveTarget;
  int CaptureDay = 0;
  int CaptureViewIndex = 0;
  int CaptureTick = 0;
  // The clock of the capture file names and the day change (tests set one).
  static std::function<QDateTime()> CaptureClock;
  plat::PageControl* pcView = nullptr;
  std::array<plat::TabSheet*, 8> CapturePages{};
  plat::ListView *lvETH = nullptr, *lvIP = nullptr, *lvARP = nullptr, *lvICMP = nullptr,
                 *lvTCP = nullptr, *lvUDP = nullptr, *lvTCPData = nullptr, *lvUDPData = nullptr;
  std::array<plat::ListView*, 8> CaptureViews{};
  plat::HexEditor* mpheEthdata = nullptr;
  plat::Splitter* cxSplitter5 = nullptr;
  plat::PopupMenu* ppmEthHexEdit = nullptr;
  plat::MenuItem* miEthHex32 = nullptr;  // "每行32字节"
  plat::Button *Button3 = nullptr, *Button4 = nullptr, *Button5 = nullptr, *btnSaveSnif = nullptr,
               *Button13 = nullptr, *cxButton2 = nullptr, *cxButton3 = nullptr;
  plat::CheckBox *cxcbSnifHex = nullptr, *cxcbRtAna = nullptr, *cbSnifPauseUpdate = nullptr,
                 *cxcbRtRec = nullptr;
  plat::Timer* tmrSnifDisp = nullptr;

  // file: started by "打开记录" (the open dialog on its file page).
  void tbOpenClick(bool file);
  void tbCloseClick();
  void tbClearClick();
  void Sniffer1Capture(const pcap_pkthdr* header, const uint8_t* frame);
  void btnSaveSnifClick();
  void lvDataChange(int list, int row);
  void lvUDPDataDblClick(int list);
  void pcViewChange();
  void tmrSnifDispTimer();
  void cbSnifPauseUpdateClick();
  void cxTabSheet17Show();
  void ClearCaptureLists();
  void SetCaptureListCounts();
  void AddNewCaptureRows();
  plat::ListView* CurrentCaptureListView() const;
  const std::vector<int>& CurrentCaptureList() const;
  void SelectCaptureView();
  void BuildCaptureColumns();
  void ShowSelectedPayload(int list, int row);
  // A new capture file name under AppDir/Cap: the clock's time, with "-1",
  // "-2" ... when a file of that second exists.
  QString NewCaptureFileName() const;
  // A file replay is running inside the start command.
  bool CaptureReplaying() const { return capture_replaying_; }
  // The row of entry row of a list (for tests and the views).
  QStringList CaptureRow(int list, int row);

 private:
  void BuildCapturePages();
  void SetCaptureButtons(bool capturing);
  // Payload of entry row of list (TCP or UDP lists), offset of the settings
  // applied; false for other lists and rows.
  bool CapturePayload(int list, int row, QByteArray* bytes, std::string* src, int* sport,
                      std::string* dst, int* dport, bool* tcp);
  void StopCaptureOnClose();
  std::unique_ptr<std::mutex> capture_mu_ = std::make_unique<std::mutex>();
  bool capture_replaying_ = false;
  bool close_after_replay_ = false;
  std::atomic<bool> capture_record_{false};

 public:
  std::unique_ptr<netsvc::TSniffer> Sniffer1;

  // ---- TFTP server and client pages, Ping page (tftp_page.cpp, ping_page.cpp) ----
 public:
  // The UDP port the TFTP server binds (69; tests set a free one).
  static int TftpServerPort;
  // TFTP server page pnlTftpSrv and its control page Panel27.
  plat::Panel *pnlTftpSrvHead = nullptr, *Panel27 = nullptr, *Panel28 = nullptr;
  plat::Shape* shp1 = nullptr;
  plat::Edit* edtRootDir = nullptr;
  plat::Button* btnBrowse = nullptr;
  plat::Label* lblCount = nullptr;
  plat::Memo* memLog = nullptr;
  plat::PopupMenu* pm1 = nullptr;
  plat::ListView* lvTftp = nullptr;
  plat::ListBox* cxflbTftp = nullptr;
  plat::Button *cxBtnStartTftp = nullptr, *cxBtnStopTftp = nullptr;
  plat::CheckBox* cxCbDispPro = nullptr;
  // TFTP client: Panel29, pnlTftpClt, Panel28.
  plat::Edit *edtHost = nullptr, *edtRemoteFile = nullptr, *edtLocalFile = nullptr;
  plat::Button *cxBtnUpload = nullptr, *cxBtnDownload = nullptr;
  std::unique_ptr<netsvc::TNetTrivialFTPServer> TftpServer;
  std::unique_ptr<std::vector<netsvc::TfrmTransfer*>> TransferWindows;
  std::unique_ptr<netsvc::TNetTrivialFTP> TrivialFTP;
  bool TftpDragPending = false;
  // Ping.
  std::shared_ptr<TPingIP> PingThread;

  void cxBtnStartTftpClick();
  void cxBtnStopTftpClick();
  void TftpReadFile(netsvc::TNetTrivialFTPServer* Sender, std::string& FileName,
                    const netsvc::TPeerInfo& PeerInfo, bool& GrantAccess, netsvc::TStream*& AStream,
                    bool& FreeStreamOnComplete);
  void TftpWriteFile(netsvc::TNetTrivialFTPServer* Sender, std::string& FileName,
                     const netsvc::TPeerInfo& PeerInfo, bool& GrantAccess,
                     netsvc::TStream*& AStream, bool& FreeStreamOnComplete);
  void TftpTransferComplete(netsvc::TNetTrivialFTPServer* Sender, bool Success,
                            const netsvc::TPeerInfo& PeerInfo, netsvc::TStream* AStream,
                            bool WriteOperation);
  void cxCbDispProClick();
  void btnBrowseClick();
  void edtRootDirChange();
  void mniN48Click();
  void btnUploadClick();
  void btnDownloadClick();
  // The client's transfer runs on a worker: true while one runs.
  bool TftpClientBusy() const;
  // The served root: the box's folder, else AppDir/tftp (made when missing).
  QString TftpEffectiveRoot() const;
  void cxBtnStartPingClick();
  void cxBtnStopPingClick();

  // TransferOwner.
  void TransferActivity() override;
  int TransferWindowCount() const override;
  bool TransferTitleProgress() const override;
  QString TransferTabCaption() const override;
  void SetTransferTabCaption(const QString& caption) override;

 private:
  void BuildTftpPages();
  void BindTftpEvents();
  void BuildPingPage();
  void BindPingEvents();
  // After the settings are read: the root box and "显示标题进度".
  void ShowTftpSettings();
  // The window closes: the ping thread, the client's worker and the server go.
  void CloseTftpAndPing();
  void TftpServerAccess(bool write, std::string& FileName, const netsvc::TPeerInfo& PeerInfo,
                        bool& GrantAccess, netsvc::TStream*& AStream, bool& FreeStreamOnComplete);
  void ReleaseTftpServer();
  void TftpLog(const QString& line);
  void RefreshTftpFiles();
  void SetTftpIndicator(bool running);
  // Runs Get or Put of the client on its worker; errors are shown afterwards.
  void RunTftpClient(bool upload, const std::string& local, const std::string& remote);
  void TftpClientDone();
  std::shared_ptr<TftpClientJob> tftp_client_;
  std::shared_ptr<QFileSystemWatcher> tftp_watcher_;
  QString tftp_tab_caption_;
  bool tftp_settings_shown_ = false;

  // ---- terminal and ZModem on the window (mainfrm_zmodem.cpp) ----
 public:
  // The protocol component; its Tag is the busy marker (255 while a send
  // started here runs, else 0).
  zmodem::TLinkProtocol* LinkProtocol1 = nullptr;
  zmodem::TLinkProtocolStatus* LinkProtocolStatus1 = nullptr;
  plat::CheckBox *cxCbZmdmRecv = nullptr, *cbZmodemRecvSkt = nullptr;  // "ZMODEM接收"
  plat::Button *cxBtnZmSend = nullptr, *btnZmodemSend1 = nullptr;     // "ZMODEM发送"
  plat::Button* btn1 = nullptr;                                         // "打开接收目录"
  // The file dialog of the "ZMODEM发送" buttons: the chosen file, empty when
  // none was chosen. Tests put their own chooser here.
  QString OpenDialog2Filter;
  std::function<QString()> OpenDialog2;
  // The terminal popup and its parts.
  plat::PopupMenu* ppmTerminal = nullptr;
  plat::MenuItem *N18 = nullptr, *N19 = nullptr, *N23 = nullptr, *N20 = nullptr;
  // "命令记录" and the terminal command popup (filled by the command records).
  plat::MenuItem* cmd1 = nullptr;
  plat::PopupMenu* ppmCmd = nullptr;
  // "rz" data triggers of com1 and LinkWinsockPort1, -1 when none.
  int ZmodemTrigger = -1;
  int ZmodemTriggerSkt = -1;
  // The terminal cursor while a transfer runs.
  int ZmodemCursorRow = 0, ZmodemCursorCol = 0;

  void cbDualComClick();
  void TerminalModeOn();
  void TerminalModeOff();
  void LinkBpTerminal1KeyUp(uint16_t& key, uint8_t shift);
  void LinkTerminal1KeyDown(uint16_t& key, uint8_t shift);
  void LinkTerminal1MouseDown(int button, uint8_t shift, int x, int y);
  void LinkTerminal1DblClick();
  // The emulator's hook for every character (replace: what is shown instead).
  void LinkVT100Emulator1ProcessChar(uint8_t c, std::string& replace);
  void N19Click();
  void N23Click();
  void N20Click();
  // A script item of the terminal popup.
  void TerminalMenuItemClick(plat::MenuItem* item);
  // The popup items from ScriptMenuStart on.
  std::vector<plat::MenuItem*> TerminalScriptItems() const;
  // Sends a file by ZModem over com1 (the Telnet port); with wait, returns
  // once the send has ended or the window has gone.
  void ZmodemSendFile(const QString& path, bool wait);
  void ZmodemSendFileSkt(const QString& path, bool wait);
  void btnZmdmSendClick();
  void btnZmodemSend1Click();
  void btn1Click();
  void cbZmodemClick();
  void cbZmodemRecvSktClick();
  void com1TriggerData(ports::TLinkCustomComPort* cp, uint16_t handle);
  void LinkWinsockPort1TriggerData(ports::TLinkCustomComPort* cp, uint16_t handle);
  void LinkProtocol1ProtocolAccept(zmodem::TLinkCustomProtocol* cp, bool& accept,
                                   std::string& name);
  void LinkProtocol1ProtocolError(zmodem::TLinkCustomProtocol* cp, int code);
  void LinkProtocol1ProtocolFinish(zmodem::TLinkCustomProtocol* cp, int code);
  void LinkProtocol1ProtocolFinishSkt(zmodem::TLinkCustomProtocol* cp, int code);
  // A transfer runs on port: nothing else of the window reads it.
  bool ZmodemOwnsPort(const ports::TLinkCustomComPort* port) const;
  // How many of the bytes port shows now the transfer that just ended on it
  // took (and purged) in the notification it ended in; once per end.
  uint32_t ZmodemEndBytes(ports::TLinkCustomComPort* port);
  // The ZModem controls of the serial page (Telnet page) follow their port.
  void ZmodemSerialOpened(bool open);
  void ZmodemTelnetConnected(bool connected);

 private:
  void BuildZmodemControls();
  void BindTerminal();
  void CloseZmodem();
  TLinkTerminal* TerminalControl() const;
  void StartZmodemSend(ports::TLinkCustomComPort* port, const QString& path, bool wait,
                       bool telnet);
  void StartZmodemReceive(ports::TLinkCustomComPort* port);
  void SaveTerminalForTransfer();
  void ZmodemFinished(ports::TLinkCustomComPort* port);
  void MarkZmodemEnd(ports::TLinkCustomComPort* port);
  void ArmZmodemTrigger(ports::TLinkCustomComPort* port, int& handle);
  void DisarmZmodemTrigger(ports::TLinkCustomComPort* port, int& handle);
  // The port a transfer runs on (nullptr: none).
  void SetZmodemPort(ports::TLinkCustomComPort* port);
  std::string zmodem_next_file_;
  ports::TLinkCustomComPort* zmodem_port_ = nullptr;
  // com1's data handler while a transfer owns the port.
  std::function<void(ports::TLinkCustomComPort*, uint16_t)> com1_avail_;
  ports::TLinkCustomComPort* zmodem_end_port_ = nullptr;
  uint64_t zmodem_end_mark_ = 0;
  // ---- serial monitor (mainfrm_monitor.cpp) ----
 public:
  // The hook library loaded by absolute path; empty: libnivrel.so beside the
  // executable (tests name the build's).
  static std::string MonitorLibraryPath;
  plat::ListView* lvSerialSniffer = nullptr;
  plat::Splitter* Splitter4 = nullptr;
  plat::HexEditor* mpheSerialMonitor = nullptr;
  plat::ComboBox* combComSnifDisp = nullptr;
  plat::Button *btnStartScMonitor = nullptr, *btnStopScMonitor = nullptr;
  plat::Button *cxButton5 = nullptr, *cxButton4 = nullptr;
  plat::Timer* tmrGetSerialMonitorData = nullptr;
  void* MonitorLibrary = nullptr;
  nivrel_start_fn StartScMntProc = nullptr;
  nivrel_stop_fn StopScMntProc = nullptr;
  // Open for the window's life once opened.
  std::unique_ptr<nivrel_mutex, void (*)(nivrel_mutex*)> MonitorMutex{nullptr, nullptr};

  void btnStartScMonitorClick();
  void btnStopScMonitorClick();
  plat::MsgResult WMCopyData(const plat::monitor::CopyDataStruct& cds);
  void tmrGetSerialMonitorDataTimer();
  void lvSerialSnifferChange(plat::ListItem* item);
  bool SerialMonitorRunning() const;
  // The bytes a row of lvSerialSniffer keeps.
  QByteArray SerialMonitorRowBytes(int row) const;

 private:
  void BuildMonitorPages();
  void BindMonitorEvents();
  // The window closes: a running monitor stops.
  void StopSerialMonitor();
  void ClearSerialMonitor();
  void AddMonitorRow(const QString& event, const QStringList& sub_items, const QByteArray& bytes);
  void SetMonitorButtons(bool running);
  void EmitMonitorGroup(uint8_t tag, const QByteArray& bytes);
  void MonitorChannelRefused(int why);
  std::vector<QByteArray> monitor_rows_;
  bool monitor_refusal_shown_ = false;
};

// Every live communication window, in order of creation.
const std::vector<Tmainfm*>& CommWindows();

// Registers the way of the capture dialogs to the windows (start-up).
void InstallCaptureWindows();

}  // namespace commwin
