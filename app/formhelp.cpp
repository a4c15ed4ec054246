// The help window: its fixed text, built from tables of the features, host
// functions and events, and the buttons that open the help files.
#include "app/formhelp.h"

#include <QFont>
#include <QPlainTextEdit>

#include "platform/files/app_dir.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/desktop.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/std_ctrls.h"

#ifndef TALVERO_VERSION
#error "TALVERO_VERSION comes from the build"
#endif
#ifndef TALVERO_RELEASE_DATE
#error "TALVERO_RELEASE_DATE comes from the build"
#endif

namespace app {

TfmHelp* fmHelp = nullptr;

namespace {

using plat::U;

struct Entry {
  const char* name;
  const char* text;
};

const char* const kFeatures[] = {
    "1、预定义命令：常用命令按树形组织在Command.xml中，支持普通字符串、HEX格式和转义字符三种格式，双击节点即可发送。",
    "2、动态命令：用C脚本扩展终端的右键菜单，脚本可以创建按钮等控件，并可填充扩展树。",
    "3、终端模式：支持VT100终端，可复制、粘贴，支持鼠标滚轮，Ctrl+箭头 滚动一行，Ctrl+翻页键 滚动一页。",
    "4、ZModem：在终端模式下支持ZModem协议下载和上传文件。",
    "5、C脚本解析：用C脚本解析接收到的数据，也可以在脚本中发送数据。",
    "6、数据触发：接收到指定的数据时调用脚本中的函数。",
    "7、串口环回：把收到的串口数据原样发回。",
    "8、嵌入常用工具：可以把常用的工具程序嵌入到窗口中使用。",
    "9、通讯记录：通讯数据按天保存到记录文件，带时间标记。",
    "10、定时发送：用脚本实现定时发送和循环发送。",
    "11、命令记录：发送过的命令自动记录，记录列表自动滚动。",
    "12、总在最前：窗口可以设置为总在最前。",
    "13、声音提示：脚本可以播放wav文件作为提示音。",
    "14、发送文件：可以发送整个文件的内容。",
    "15、图形化分析：用脚本把数据以图形方式显示和分析。",
    "16、数据分析树：脚本可以把数据和分析结果填入协议分析树。",
    "17、多窗口：最多可以同时打开8个通讯窗口，每个窗口独立工作。",
};

// Host functions a script can call.
const Entry kFunctions[] = {
    {"SendByte(unsigned char data);", "发送一个字节"},
    {"SendByteThrougWin(unsigned char data,int win);", "通过第win个通讯窗口发送一个字节"},
    {"SendString(char *s);", "发送字符串"},
    {"SendStringThrougWin(char *s,int win);", "通过第win个通讯窗口发送字符串"},
    {"SendHexString(char *s);", "发送HEX格式字符串，如\"01 02 AB\""},
    {"SendHexStringThrougWin(char *s,int win);", "通过第win个通讯窗口发送HEX格式字符串"},
    {"SendBuffer(unsigned char *buf,int len);", "发送缓冲区中的len个字节"},
    {"SendBufferThrougWin(unsigned char *buf,int len,int win);", "通过第win个通讯窗口发送缓冲区"},
    {"SendUdpData(char *ip,int port,unsigned char *buf,int len);", "向指定地址和端口发送UDP数据"},
    {"AddLineText(int obj,char *s);", "向控件(列表、备注框等)添加一行文字"},
    {"GetLineText(int obj,int idx,char *buf,int size);", "读取控件第idx行文字"},
    {"GetLineCount(int obj);", "取控件的行数"},
    {"SetParity(int val);", "设置奇偶校验：val= 0-无校验；1-奇；2-偶；3-标记；4-空格"},
    {"Sleep(int ms);", "暂停ms毫秒，不处理消息"},
    {"Wait(int ms);", "等待ms毫秒，期间继续处理消息"},
    {"GetDateTimeStr(char *buf,int size);", "取当前日期和时间字符串"},
    {"GetDateStr(char *buf,int size);", "取当前日期字符串"},
    {"GetTimeStr(char *buf,int size);", "取当前时间字符串"},
    {"printf(char *fmt,...);", "在调试输出窗口显示格式化文字"},
    {"PrintToCommWin(char *fmt,...);", "在通讯数据窗口显示格式化文字"},
    {"ClearOutput();", "清空调试输出窗口"},
    {"WinExec(char *cmd);", "运行外部程序"},
    {"GetExeDir(char *buf,int size);", "取本程序所在目录"},
    {"SetMenuItemText(int idx,char *s);", "设置终端右键菜单第idx项的文字"},
    {"AddTextTreeNode(int parent,char *caption,char *value);", "向扩展树添加文本节点"},
    {"PlayWave(char *filename);", "播放wav声音文件"},
    {"IntToHex(int val,char *buf,int digits);", "整数转换为十六进制字符串"},
    {"IntToStr(int val,char *buf,int size);", "整数转换为十进制字符串"},
    {"HexStrToInt(char *s);", "十六进制字符串转换为整数"},
    {"StrToInt(char *s);", "十进制字符串转换为整数"},
    {"GetFileName(char *buf,int size,char *filter);", "弹出打开文件对话框，取文件名"},
    {"inet_addr(char *ip);", "点分格式IP地址转换为整数"},
    {"SubString(char *s,int start,int len,char *buf);", "取字符串的一部分"},
    {"ShowVclWin(int height);", "显示自扩展的窗口"},
    {"ShowOutputWin(int width);", "显示调试输出窗口，printf显示的内容"},
    {"ShowCodeWin();", "显示代码窗口"},
    {"HideCodeWin();", "隐藏代码窗口"},
    {"CloseInputWin();", "关闭输入窗口"},
    {"OpenInputWin();", "打开输入窗口"},
    {"GetPathName(char *buf,int size);", "弹出选择目录对话框，取目录名"},
    {"SaveIniString(char *section,char *key,char *value);", "把参数写入UserParam.ini"},
    {"GetIniString(char *section,char *key,char *buf,int size);", "从UserParam.ini读取参数"},
    {"Update();", "刷新界面"},
    {"ShowMessage(char *s);", "弹出消息框"},
    {"ShowLeftTools();", "显示左侧工具栏"},
    {"ShowRightTools();", "显示右侧工具栏"},
    {"ShowTerminal();", "显示终端窗口"},
    {"HideTerminal();", "隐藏终端窗口"},
    {"HideLeftTools();", "隐藏左侧工具栏"},
    {"HideRightTools();", "隐藏右侧工具栏"},
    {"ClearCommWin();", "清空通讯数据窗口"},
    {"GotoCommWin(int win);", "切换到第win个通讯窗口"},
    {"PrintToTerminal(char *fmt,...);", "在终端窗口显示格式化文字"},
    {"GetInputWinText(char *buf,int size);", "取输入窗口的全部文字"},
    {"GetInputWinSelText(char *buf,int size);", "取输入窗口中选中的文字"},
    {"GetInputWinLineCount();", "取输入窗口的行数"},
    {"GetInputWinLineStr(char *buf,int size,int idx);", "取输入窗口第idx行文字"},
    {"ClearVclControls();", "释放脚本创建的全部控件"},
    {"ZModemSendFile(filename,wait);", "通过ZModem协议发送文件，wait：是否等待发送结束"},
    {"GetCommWinSelText(char *buf,int size);", "取通讯数据窗口中选中的文字"},
    {"GetFileWriteTime(char *filename,char *buf,int size);", "取文件的修改时间"},
    {"GetWinHandle(int obj);", "取控件的窗口句柄"},
    {"CloseForm(int form);", "关闭脚本创建的窗体"},
    {"GetClipboardText(char *buf,int size);", "取剪贴板中的文字"},
    {"CreateComponent(int parent,char *type);", "创建控件，返回控件句柄"},
    {"CreateComponentEx(int parent,char *type,char *name);", "创建控件并指定名称"},
    {"SetProperty(int obj,char *name,char *value);", "设置控件属性，如Caption、Left、OnClick"},
};

// Events the program raises in a script.
const Entry kEvents[] = {
    {"void RecvSerialData(unsigned char *data,int len);", "收到串口(或Telnet)数据"},
    {"void CapSerialData(int comNo,int dir,unsigned char *data,int len);", "串口监视到的数据，dir：0-写 1-读"},
    {"void RecvTcpData(int localIp,int localPort,int peerIp,int peerPort,unsigned char *data,int len);", "收到TCP数据"},
    {"void RecvUdpData(int localIp,int localPort,int peerIp,int peerPort,unsigned char *data,int len);", "收到UDP数据"},
    {"void CapTcpData(int srcIp,int srcPort,int dstIp,int dstPort,unsigned char *data,int len);", "嗅探到的TCP数据"},
    {"void CapUdpData(int srcIp,int srcPort,int dstIp,int dstPort,unsigned char *data,int len);", "嗅探到的UDP数据"},
    {"void AnaProtocolData(unsigned char *data,int len);", "协议分析树中选中了另一行数据"},
    {"void CommWinDbClick();", "双击通讯数据窗口"},
    {"void TreeNodeDbClick(int node);", "双击扩展树的节点"},
    {"void TreeNodeEdited(int node);", "扩展树节点的值被修改"},
    {"void MenuItemClicked(int idx);", "终端右键菜单中的脚本菜单项被点击"},
    {"void HexEditorChanged(int editor);", "HEX编辑器的内容被修改"},
    {"void DropFileFromTFtpServer(char *filename);", "从TFTP服务器的文件列表拖出文件"},
    {"void DropFileToTFtpServer(char *filename);", "把文件拖到TFTP服务器的文件列表"},
    {"int PreProcess(unsigned char *in,int len,unsigned char *out,int *outLen);", "发送预处理：发送前加帧头、长度、校验等"},
};

// Name and text in two columns.
QString two_columns(const Entry& e, int width) {
  QString line = U(e.name);
  line += QString(std::max(2, width - int(line.size())), QLatin1Char(' '));
  return line + U(e.text);
}

}  // namespace

QStringList TfmHelp::HelpLines() {
  QStringList l;
  l << U("                         Talvero通讯调试工具-简单说明");
  l << U("工具支持：串口通讯、串口代理、TCP、UDP、Telnet、Ping、TFtp、串口监视、以太网嗅探等通讯测试");
  l << QString();
  for (const char* f : kFeatures) l << U(f);
  l << QString();
  l << U("------------C 可调用的服务函数---------------------------------");
  for (const Entry& e : kFunctions) l << two_columns(e, 36);
  l << QString();
  l << U("------------由主控程序触发的事件-----------------------------------");
  for (const Entry& e : kEvents) l << two_columns(e, 36) ;
  l << QString();
  l << U("转义字符      含义                ASCII码（16/10进制）");
  l << U("\\n            换行符(LF)          0AH/10");
  l << U("\\r            回车符(CR)          0DH/13");
  l << U("\\\\            反斜杠              5CH/92");
  l << U("\\ddd          任意字符            1~3位十进制");
  l << U("\\xhh          任意字符            1~2位十六进制");
  l << QString();
  l << U("继续完善中,欢迎提出宝贵意见。");
  l << U("本软件版本：") + U(TALVERO_VERSION) + U("  ") + U(TALVERO_RELEASE_DATE);
  return l;
}

TfmHelp::TfmHelp(plat::Component* owner) : plat::Form(owner) {
  Name = "fmHelp";
  SetCaption(U("帮助说明"));
  SetBorderIcons(plat::biSystemMenu | plat::biMaximize);
  SetPosition(plat::poScreenCenter);
  SetBounds(0, 0, 787, 493);

  Panel1 = new plat::Panel(this);
  Panel1->Name = "Panel1";
  Panel1->SetParent(this);
  Panel1->SetHeight(41);
  Panel1->SetAlign(plat::alBottom);
  auto button = [this](const char* name, const char* caption, int left) {
    auto* b = new plat::Button(this);
    b->Name = name;
    b->SetParent(Panel1);
    b->SetCaption(U(caption));
    b->SetBounds(left, 8, 100, 25);
    return b;
  };
  Button2 = button("Button2", "C语言帮助", 16);
  Button3 = button("Button3", "WIN32帮助", 132);
  Button1 = button("Button1", "关闭", 660);
  Button1->SetAnchors(plat::akRight | plat::akTop);
  Button1->OnClick = [this](plat::Component*) { Button1Click(); };
  Button2->OnClick = [this](plat::Component*) { Button2Click(); };
  Button3->OnClick = [this](plat::Component*) { Button3Click(); };

  Memo1 = new plat::Memo(this);
  Memo1->Name = "Memo1";
  Memo1->SetParent(this);
  Memo1->SetAlign(plat::alClient);
  Memo1->SetReadOnly(true);
  Memo1->SetWordWrap(false);
  Memo1->SetScrollBars(plat::ssBoth);
  plat::FontSpec font;
  font.Name = U("宋体");
  font.Size = 15;
  font.Color = plat::clNavy;
  Memo1->SetFont(font);
  Memo1->Lines()->SetText(HelpLines().join(QLatin1Char('\n')));
}

void TfmHelp::Button1Click() { Close(); }
void TfmHelp::Button2Click() { OpenHelpFile(U("C语言函数速查.chm")); }
void TfmHelp::Button3Click() { OpenHelpFile(U("win32.chm")); }

QString TfmHelp::HelpFilePath(const QString& name) {
  return QString::fromStdString(plat::AppDir()) + U("/help/") + name;
}

void TfmHelp::OpenHelpFile(const QString& name) {
  const QString path = HelpFilePath(name);
  const plat::ShellResult r = plat::open_with_associated(path.toStdString());
  if (!r) plat::MessageBox(U("无法打开帮助文件 ") + path + U("：") + U(r.text.c_str()), Caption(),
                           plat::MB_OK | plat::MB_ICONERROR);
}

}  // namespace app
