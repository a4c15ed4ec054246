#include "app/main_window.h"

#include <QCloseEvent>
#include <QTimer>

#include "commwin/daily_record.h"
#include "commwin/mainfrm.h"
#include "platform/ui/dialogs.h"

namespace app {

const char* const kApplicationTitle = "TALVERO通讯调试工具";

MainWindow::MainWindow(QStringList arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments)) {
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  resize(1024, 700);
  host_ = new QWidget(this);
  setCentralWidget(host_);
  commwin::Services().frame = this;
  auto* w = new commwin::Tmainfm(nullptr, host_);
  if (w->CreationFailed()) {
    delete w;
  } else {
    window_id_ = w->Id();
    w->Show();
  }
  // The shared record file is written out once a second.
  flush_ = new QTimer(this);
  flush_->setInterval(1000);
  connect(flush_, &QTimer::timeout, this, [] {
    if (commwin::RecordsPending()) commwin::FlushRecords();
  });
  flush_->start();
}

MainWindow::~MainWindow() {
  if (commwin::Tmainfm* w = CommWindow()) delete w;
  commwin::FlushRecords();
  if (commwin::Services().frame == this) commwin::Services().frame = nullptr;
}

commwin::Tmainfm* MainWindow::CommWindow() const {
  return dynamic_cast<commwin::Tmainfm*>(plat::Component::FromId(window_id_));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (commwin::Tmainfm* w = CommWindow()) {
    w->Close();
    // Freed from the event loop by its close; free it now when it is still here.
    if (commwin::Tmainfm* still = CommWindow()) delete still;
  }
  commwin::FlushRecords();
  event->accept();
}

void MainWindow::SetTabColor(commwin::Tmainfm*, plat::TColor) {
  // No tabs until the frame window: the activity colour has nowhere to show.
}

void MainWindow::SetTabCaption(commwin::Tmainfm*, const QString& caption) {
  setWindowTitle(QString::fromUtf8(kApplicationTitle) + QStringLiteral(" - ") + caption);
}

QStringList MainWindow::PrototypeLines() const { return {}; }

void MainWindow::RegisterWindow(commwin::Tmainfm*) {}

void MainWindow::WindowDestroyed(commwin::Tmainfm* window) {
  if (window && window->Id() == window_id_) window_id_ = 0;
}

void MainWindow::CloseFrame() { close(); }

void MainWindow::ShowHelp() {
  plat::ShowMessage(commwin::NotAvailableText(QString::fromUtf8("帮助提示")));
}

bool MainWindow::IsFirstWindow(const commwin::Tmainfm*) const { return true; }

}  // namespace app
