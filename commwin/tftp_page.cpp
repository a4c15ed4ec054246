// The TFTP server page (root folder, log, running transfers with their
// progress, the root's file list) and the TFTP client page.
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTime>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/form_build.h"
#include "commwin/mainfrm.h"
#include "netsvc/net_trivial_ftp.h"
#include "netsvc/net_trivial_ftp_server.h"
#include "netsvc/tftp_root.h"
#include "netsvc/transfer.h"
#include "platform/files/app_dir.h"
#include "platform/msg/message.h"
#include "platform/text/gbk_qt.h"
#include "platform/threads/sync.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/list_view.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/std_ctrls.h"

namespace commwin {

using plat::build::button;
using plat::build::check;
using plat::build::label;
using plat::build::make;
using plat::U;

int Tmainfm::TftpServerPort = 69;

namespace {

constexpr uint32_t kClientDoneMsg = 0x0501;

std::string S(const QString& s) { return s.toStdString(); }

// The part of a path after its last "/" or "\".
QString NamePart(const QString& path) {
  const int cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? path : path.mid(cut + 1);
}

plat::Edit* edit(plat::Component* owner, plat::Control* parent, const char* name,
                 const char* text, int left, int top, int width) {
  auto* e = make<plat::Edit>(owner, parent, name);
  e->SetText(U(text));
  e->SetBounds(left, top, width, 22);
  return e;
}

}  // namespace

// One transfer of the client on its worker; the window hears of its end by
// a message.
class TftpClientJob {
 public:
  explicit TftpClientJob(std::function<void()> done)
      : target_([done](uint32_t msg, uintptr_t, intptr_t) {
          if (msg == kClientDoneMsg) done();
          return plat::MsgResult(1);
        }) {}
  ~TftpClientJob() { worker.join(); }
  plat::MsgHandle Handle() const { return target_.handle(); }

  plat::Worker worker;
  std::atomic<bool> running{false};
  std::string error;  // set by the worker before it posts its end

 private:
  plat::MessageTarget target_;
};

// ---------------------------------------------------------------------------
// Pages

void Tmainfm::BuildTftpPages() {
  // Server data page.
  pnlTftpSrvHead = make<plat::Panel>(this, tsTftpSrvData, "pnlTftpSrvHead");
  pnlTftpSrvHead->SetBounds(0, 0, 600, 30);
  pnlTftpSrvHead->SetAlign(plat::alTop);
  pnlTftpSrvHead->SetBevelOuter(plat::bvNone);
  shp1 = make<plat::Shape>(this, pnlTftpSrvHead, "shp1");
  shp1->SetShapeType(plat::stCircle);
  shp1->SetPenColor(plat::clGreen);
  shp1->SetBrushColor(plat::clBtnFace);
  shp1->SetBounds(8, 7, 16, 16);
  label(this, pnlTftpSrvHead, "", U("根目录："), 30, 8);
  edtRootDir = edit(this, pnlTftpSrvHead, "edtRootDir", "", 90, 4, 300);
  btnBrowse = button(this, pnlTftpSrvHead, "btnBrowse", "...", 394, 4, 26, 22);
  label(this, pnlTftpSrvHead, "", U("连接用户数: "), 430, 8);
  lblCount = label(this, pnlTftpSrvHead, "lblCount", U("0"), 510, 8);

  cxflbTftp = make<plat::ListBox>(this, tsTftpSrvData, "cxflbTftp");
  cxflbTftp->SetBounds(0, 30, 180, 300);
  cxflbTftp->SetAlign(plat::alLeft);
  cxflbTftp->SetDragMode(plat::dmAutomatic);

  memLog = make<plat::Memo>(this, tsTftpSrvData, "memLog");
  memLog->SetBounds(180, 260, 400, 120);
  memLog->SetAlign(plat::alBottom);
  memLog->SetReadOnly(true);
  memLog->SetScrollBars(plat::ssVertical);
  pm1 = new plat::PopupMenu(this);
  pm1->Name = "pm1";
  for (const char* caption : {"启动TFTP", "停止TFTP", "-", "清空内容"}) {
    auto* mi = new plat::MenuItem(pm1);
    mi->SetCaption(U(caption));
    pm1->Items()->Add(mi);
  }
  memLog->SetPopupMenu(pm1);

  lvTftp = make<plat::ListView>(this, tsTftpSrvData, "lvTftp");
  lvTftp->SetAlign(plat::alClient);
  lvTftp->SetGridLines(true);
  lvTftp->SetRowSelect(true);
  const std::pair<const char*, int> columns[] = {{"序号", 49},     {"IP", 98},       {"方式", 62},
                                                 {"文件名称", 123}, {"文件大小", 86}, {"百分比", 62},
                                                 {"传输速度", 86}};
  for (const auto& [caption, width] : columns) lvTftp->AddColumn(U(caption), width);

  // Server control page.
  Panel27 = make<plat::Panel>(this, tsCtrlsTftpSrv, "Panel27");
  Panel27->SetAlign(plat::alClient);
  Panel27->SetBevelOuter(plat::bvNone);
  cxBtnStartTftp = button(this, Panel27, "cxBtnStartTftp", "启动TFtp", 8, 2, 100, 25);
  cxBtnStopTftp = button(this, Panel27, "cxBtnStopTftp", "停止TFtp", 8, 30, 100, 25);
  cxCbDispPro = check(this, Panel27, "cxCbDispPro", "显示标题进度", 8, 58, 110);

  // Client: parameter page, data page, control page.
  label(this, pnlTftpParam, "", U("服务器地址："), 8, 10);
  edtHost = edit(this, pnlTftpParam, "edtHost", "localhost", 90, 6, 150);
  label(this, tsTftpCltData, "", U("远程文件名："), 8, 12);
  edtRemoteFile = edit(this, tsTftpCltData, "edtRemoteFile", "", 90, 8, 300);
  label(this, tsTftpCltData, "", U("本地文件名："), 8, 42);
  edtLocalFile = edit(this, tsTftpCltData, "edtLocalFile", "", 90, 38, 300);
  Panel28 = make<plat::Panel>(this, tsCtrlsTftpClt, "Panel28");
  Panel28->SetAlign(plat::alClient);
  Panel28->SetBevelOuter(plat::bvNone);
  cxBtnUpload = button(this, Panel28, "cxBtnUpload", "上传", 8, 2, 100, 25);
  cxBtnDownload = button(this, Panel28, "cxBtnDownload", "下载", 8, 30, 100, 25);
  TrivialFTP = std::make_unique<netsvc::TNetTrivialFTP>();
}

void Tmainfm::BindTftpEvents() {
  auto click = [](plat::Control* c, std::function<void()> fn) {
    c->OnClick = [fn](plat::Component*) { fn(); };
  };
  click(cxBtnStartTftp, [this] { cxBtnStartTftpClick(); });
  click(cxBtnStopTftp, [this] { cxBtnStopTftpClick(); });
  click(cxCbDispPro, [this] { cxCbDispProClick(); });
  click(btnBrowse, [this] { btnBrowseClick(); });
  click(cxBtnUpload, [this] { btnUploadClick(); });
  click(cxBtnDownload, [this] { btnDownloadClick(); });
  pm1->Items()->Items(0)->OnClick = [this](plat::Component*) { cxBtnStartTftpClick(); };
  pm1->Items()->Items(1)->OnClick = [this](plat::Component*) { cxBtnStopTftpClick(); };
  pm1->Items()->Items(3)->OnClick = [this](plat::Component*) { mniN48Click(); };
  edtRootDir->OnChange = [this](plat::Component*) { edtRootDirChange(); };
  cxflbTftp->OnMouseDown = [this](plat::Component*, plat::MouseButton b, plat::ShiftState, int,
                                  int) {
    if (b == plat::mbLeft) TftpDragPending = true;
  };
  cxflbTftp->OnMouseUp = [this](plat::Component*, plat::MouseButton, plat::ShiftState, int, int) {
    TftpDragPending = false;
  };
  tftp_watcher_ = std::make_shared<QFileSystemWatcher>();
  QFileSystemWatcher* watcher = tftp_watcher_.get();
  QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher,
                   [this](const QString&) { RefreshTftpFiles(); });
}

void Tmainfm::ShowTftpSettings() {
  tftp_settings_shown_ = false;
  QString root = TftpRootDir;
  const QFileInfo info(root);
  if (root.isEmpty() || !info.isDir() || QDir(root).canonicalPath() == "/") {
    root = QString::fromStdString(plat::AppDir() + "/tftp");
    QDir().mkpath(root);
  }
  edtRootDir->SetText(root);
  cxCbDispPro->SetChecked(TftpDispTitleProgress);
  tftp_settings_shown_ = true;
  RefreshTftpFiles();
}

QString Tmainfm::TftpEffectiveRoot() const { return edtRootDir->Text(); }

void Tmainfm::edtRootDirChange() {
  // The stored root follows what the user types; loading it changes nothing.
  if (tftp_settings_shown_) TftpRootDir = edtRootDir->Text();
  RefreshTftpFiles();
}

void Tmainfm::RefreshTftpFiles() {
  if (!cxflbTftp) return;
  const QString root = edtRootDir->Text();
  const QFileInfo info(root);
  if (QFileSystemWatcher* w = tftp_watcher_.get()) {
    if (!w->directories().isEmpty()) w->removePaths(w->directories());
    if (info.isDir()) w->addPath(root);
  }
  if (!info.isDir()) return;  // an invalid path is ignored
  QStringList names = QDir(root).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  names.removeIf([](const QString& n) { return n.startsWith('.') && n.endsWith(".part"); });
  cxflbTftp->Items()->Clear();
  for (const QString& n : names) cxflbTftp->Items()->Add(n);
}

void Tmainfm::btnBrowseClick() {
  const QString chosen = QFileDialog::getExistingDirectory(
      nullptr, U("选择TFTP根目录"), edtRootDir->Text(), QFileDialog::ShowDirsOnly);
  if (!chosen.isEmpty()) edtRootDir->SetText(chosen);
}

void Tmainfm::mniN48Click() { memLog->Lines()->Clear(); }

void Tmainfm::cxCbDispProClick() {
  TftpDispTitleProgress = cxCbDispPro->Checked();
  if (!cxCbDispPro->Checked() && TransferTabCaption() != U("TFTP服务器"))
    SetTransferTabCaption(U("TFTP服务器"));
}

void Tmainfm::TftpLog(const QString& line) {
  memLog->Lines()->Add(QTime::currentTime().toString("HH:mm:ss") + "-" + line);
}

void Tmainfm::SetTftpIndicator(bool running) {
  shp1->SetBrushColor(running ? plat::clLime : plat::clBtnFace);
}

// ---------------------------------------------------------------------------
// The server

void Tmainfm::ReleaseTftpServer() {
  // The server first: its transfers end and their completions take their
  // rows and progress windows from the list; then the list.
  TftpServer.reset();
  TransferWindows.reset();
  lblCount->SetCaption(U("0"));
}

void Tmainfm::cxBtnStartTftpClick() {
  ReleaseTftpServer();
  TransferWindows = std::make_unique<std::vector<netsvc::TfrmTransfer*>>();
  auto server = std::make_unique<netsvc::TNetTrivialFTPServer>();
  server->DefaultPort = TftpServerPort;
  server->OnReadFile = [this](netsvc::TNetTrivialFTPServer* s, std::string& name,
                              const netsvc::TPeerInfo& peer, bool& grant, netsvc::TStream*& stream,
                              bool& free_on_complete) {
    TftpReadFile(s, name, peer, grant, stream, free_on_complete);
  };
  server->OnWriteFile = [this](netsvc::TNetTrivialFTPServer* s, std::string& name,
                               const netsvc::TPeerInfo& peer, bool& grant,
                               netsvc::TStream*& stream, bool& free_on_complete) {
    TftpWriteFile(s, name, peer, grant, stream, free_on_complete);
  };
  server->OnTransferComplete = [this](netsvc::TNetTrivialFTPServer* s, bool ok,
                                      const netsvc::TPeerInfo& peer, netsvc::TStream* stream,
                                      bool write) { TftpTransferComplete(s, ok, peer, stream, write); };
  server->OnLog = [this](netsvc::TNetTrivialFTPServer*, const std::string& line) {
    TftpLog(QString::fromStdString(line));
  };
  server->OnException = [this](netsvc::TNetTrivialFTPServer*, const std::exception& e) {
    TftpLog(QString::fromStdString(e.what()));
  };
  try {
    server->SetActive(true);
  } catch (const std::exception& e) {
    plat::show_error(S(U("TFTP服务器无法绑定UDP端口 ") + QString::number(TftpServerPort) + ": ") +
                     e.what() +
                     S(U("\n(端口 69 等 1024 以下的端口需要 root 权限或 CAP_NET_BIND_SERVICE)")));
    return;
  }
  TftpServer = std::move(server);
  SetTftpIndicator(true);
}

void Tmainfm::cxBtnStopTftpClick() {
  ReleaseTftpServer();
  SetTftpIndicator(false);
}

void Tmainfm::TftpReadFile(netsvc::TNetTrivialFTPServer*, std::string& FileName,
                           const netsvc::TPeerInfo& PeerInfo, bool& GrantAccess,
                           netsvc::TStream*& AStream, bool& FreeStreamOnComplete) {
  TftpServerAccess(false, FileName, PeerInfo, GrantAccess, AStream, FreeStreamOnComplete);
}

void Tmainfm::TftpWriteFile(netsvc::TNetTrivialFTPServer*, std::string& FileName,
                            const netsvc::TPeerInfo& PeerInfo, bool& GrantAccess,
                            netsvc::TStream*& AStream, bool& FreeStreamOnComplete) {
  TftpServerAccess(true, FileName, PeerInfo, GrantAccess, AStream, FreeStreamOnComplete);
}

void Tmainfm::TftpServerAccess(bool write, std::string& FileName, const netsvc::TPeerInfo& PeerInfo,
                               bool& GrantAccess, netsvc::TStream*& AStream,
                               bool& FreeStreamOnComplete) {
  FreeStreamOnComplete = false;
  QString result = U("拒绝");
  const QString shown = NamePart(QString::fromStdString(FileName));
  struct LogLine {
    Tmainfm* w;
    bool write;
    const netsvc::TPeerInfo& peer;
    const QString& name;
    const QString& result;
    ~LogLine() {
      try {
        w->TftpLog(QString::fromStdString(peer.PeerAddress) + ":" + QString::number(peer.PeerPort) +
                   (write ? U(" - 上传文件【") : U(" - 下载文件【")) + name + U("】 ") + result);
      } catch (...) {
      }
    }
  } log{this, write, PeerInfo, shown, result};

  netsvc::TftpRootPlace place;
  GrantAccess = netsvc::ResolveInRoot(FileName, S(edtRootDir->Text()), place);
  if (!GrantAccess) return;
  FileName = place.full_path();
  // The stream first: no row without one. An open failure reaches the server,
  // which answers the peer.
  auto stream = std::make_unique<netsvc::TProgressStream>(std::move(place), write);
  plat::ListItem* row = lvTftp->AddItem();
  row->SetCaption(QString::number(lvTftp->ItemCount()));
  row->SetSubItems({QString::fromStdString(PeerInfo.PeerAddress), write ? U("上传") : U("下载"),
                    shown, write ? QString("?") : QString("0"),
                    write ? QString("?%") : QString("0%"), QString("0")});
  TransferWindows->push_back(
      netsvc::TfrmTransfer::CreateTransfer(nullptr, this, row, write, stream.get()));
  AStream = stream.release();
  result = "...";
  lblCount->SetCaption(QString::number(TransferWindows->size()));
}

void Tmainfm::TftpTransferComplete(netsvc::TNetTrivialFTPServer*, bool Success,
                                   const netsvc::TPeerInfo& PeerInfo, netsvc::TStream* AStream,
                                   bool WriteOperation) {
  std::unique_ptr<netsvc::TStream> stream(AStream);
  auto* progress = dynamic_cast<netsvc::TProgressStream*>(AStream);
  bool ok = Success;
  try {
    int64_t moved = 0;
    try {
      if (AStream) moved = AStream->Position();
    } catch (...) {
    }
    if (ok && WriteOperation && progress) ok = progress->Commit();
    TftpLog(QString::fromStdString(PeerInfo.PeerAddress) + ":" + QString::number(PeerInfo.PeerPort) +
            U(" - 传输 ") + (ok ? U("完成") : U("失败")) + U(" - 传输了 ") +
            QString::number(moved) + U(" 字节"));
    SetTransferTabCaption(U("TFTP服务器"));
  } catch (...) {
  }
  if (TransferWindows) {
    auto& list = *TransferWindows;
    for (size_t i = list.size(); i-- > 0;) {
      netsvc::TfrmTransfer* t = list[i];
      if (t->GetStream() != AStream) continue;
      t->FreeWaitThread();
      if (plat::ListItem* row = t->Row()) lvTftp->DeleteItem(row->Index());
      delete t;
      list.erase(list.begin() + ptrdiff_t(i));
      for (int k = 0; k < lvTftp->ItemCount(); ++k)
        lvTftp->Items(k)->SetCaption(QString::number(k + 1));
    }
  }
  stream.reset();
  lblCount->SetCaption(QString::number(TransferWindows ? TransferWindows->size() : 0));
}

// ---------------------------------------------------------------------------
// The owner of the progress windows

void Tmainfm::TransferActivity() { ColourTab(true); }

int Tmainfm::TransferWindowCount() const {
  return TransferWindows ? int(TransferWindows->size()) : 0;
}

bool Tmainfm::TransferTitleProgress() const { return cxCbDispPro && cxCbDispPro->Checked(); }

QString Tmainfm::TransferTabCaption() const { return tftp_tab_caption_; }

void Tmainfm::SetTransferTabCaption(const QString& caption) {
  tftp_tab_caption_ = caption;
  if (FrameHost* frame = Services().frame) frame->SetTabCaption(this, caption);
}

// ---------------------------------------------------------------------------
// The client

bool Tmainfm::TftpClientBusy() const { return tftp_client_ && tftp_client_->running; }

void Tmainfm::btnUploadClick() {
  const QString local = edtLocalFile->Text();
  QString remote = edtRemoteFile->Text();
  if (remote.isEmpty()) remote = NamePart(local);
  QString path = local;
  if (QFileInfo(path).isRelative()) path = QString::fromStdString(plat::AppDir()) + "/" + path;
  RunTftpClient(true, S(path), S(remote));
}

void Tmainfm::btnDownloadClick() {
  const QString remote = edtRemoteFile->Text();
  QString local = edtLocalFile->Text();
  if (local.isEmpty()) local = NamePart(remote);
  if (QFileInfo(local).isRelative()) local = QString::fromStdString(plat::AppDir()) + "/" + local;
  RunTftpClient(false, S(local), S(remote));
}

void Tmainfm::RunTftpClient(bool upload, const std::string& local, const std::string& remote) {
  if (TftpClientBusy()) return;
  tftp_client_.reset();
  tftp_client_ = std::make_shared<TftpClientJob>([this] { TftpClientDone(); });
  TrivialFTP->Host = S(edtHost->Text());
  cxBtnUpload->SetEnabled(false);
  cxBtnDownload->SetEnabled(false);
  TftpClientJob* job = tftp_client_.get();
  netsvc::TNetTrivialFTP* client = TrivialFTP.get();
  job->running = true;
  job->worker.start([job, client, upload, local, remote](plat::Worker&) {
    try {
      if (upload) {
        client->Put(local, remote);
      } else {
        // Into a temporary file beside the target, put in place on success.
        const std::string temp = local + ".part";
        try {
          {
            netsvc::TFileStream out(temp, netsvc::fmCreate);
            client->Get(remote, out);
          }
          std::filesystem::rename(temp, local);
        } catch (...) {
          std::error_code ec;
          std::filesystem::remove(temp, ec);
          throw;
        }
      }
    } catch (const std::exception& e) {
      job->error = e.what();
      if (job->error.empty()) job->error = "TFTP error";
    } catch (...) {
      job->error = "TFTP error";
    }
    job->running = false;
    try {
      plat::post_message(job->Handle(), kClientDoneMsg, 0, 0);
    } catch (...) {
      // The buttons come back with the next transfer or the window's end.
    }
  });
}

void Tmainfm::TftpClientDone() {
  cxBtnUpload->SetEnabled(true);
  cxBtnDownload->SetEnabled(true);
  if (!tftp_client_) return;
  const std::string error = tftp_client_->error;
  tftp_client_->error.clear();
  if (!error.empty()) plat::show_error(error);
}

// ---------------------------------------------------------------------------

void Tmainfm::CloseTftpAndPing() {
  cxBtnStopPingClick();
  tftp_client_.reset();  // joins the client's transfer (it ends by its time-out)
  ReleaseTftpServer();
}

}  // namespace commwin
