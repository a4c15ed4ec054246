// The Ping page: a worker sends ICMP echo requests, 500 ms apart, and hands
// one line per answer to the window in the order they are made.
#include <QString>
#include <deque>
#include <mutex>
#include <string>

#include "commwin/mainfrm.h"
#include "netsvc/net_icmp_client.h"
#include "netsvc/net_raw_base.h"
#include "platform/msg/message.h"
#include "platform/text/gbk_qt.h"
#include "platform/threads/sync.h"
#include "platform/ui/std_ctrls.h"

namespace commwin {

using plat::U;

namespace {
constexpr uint32_t kPingFlushMsg = 0x0502;
constexpr int kPingIntervalMs = 500;
constexpr int kPingReceiveTimeoutMs = 500;
}  // namespace

class TPingIP {
 public:
  // What the thread hands to the window.
  struct Action {
    enum Kind { Line, Label, Enable } kind;
    QString text;
  };

  explicit TPingIP(Tmainfm* window)
      : Window(window),
        target_([this](uint32_t msg, uintptr_t, intptr_t) {
          if (msg == kPingFlushMsg) Flush();
          return plat::MsgResult(1);
        }) {}
  ~TPingIP() { Stop(); }

  std::string Host;
  int32_t Remaining = -1;
  Tmainfm* Window;
  uint32_t Total = 0;
  uint32_t Failed = 0;

  void Start() {
    worker_.start([this](plat::Worker&) {
      try {
        RunPing();
      } catch (...) {
        // RunPing reports its own failures; nothing may leave the thread.
      }
    });
  }
  // Asks the thread to stop, waits for it (serving what it sends) and applies
  // what it handed over.
  void Stop() {
    worker_.request_stop();
    worker_.join();
    Flush();
  }

 private:
  void Hand(Action::Kind kind, const QString& text = QString()) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back({kind, text});
    }
    plat::post_message(target_.handle(), kPingFlushMsg, 0, 0);
  }
  // Main thread.
  void Flush() {
    std::deque<Action> now;
    {
      std::lock_guard lock(mutex_);
      now.swap(pending_);
    }
    for (const Action& a : now) {
      if (a.kind == Action::Line) Window->DisplayLine(a.text);
      if (a.kind == Action::Label) Window->lblPingState->SetCaption(a.text);
      if (a.kind == Action::Enable) Window->cxBtnStartPing->SetEnabled(true);
    }
  }
  QString Counts() const {
    return "[" + QString::number(Failed) + "/" + QString::number(Total) + "]";
  }

  void RunPing() {
    Total = 0;
    Failed = 0;
    try {
      netsvc::TNetIcmpClient client;
      Hand(Action::Label, U("失败/总数:") + Counts());
      client.OnReply = [this](netsvc::TNetIcmpClient*, const netsvc::TReplyStatus& s) {
        PingReply(s);
      };
      client.ReceiveTimeout = kPingReceiveTimeoutMs;
      for (;;) {
        client.Host = Host;
        if (worker_.stop_requested()) break;
        Hand(Action::Line, "Ping...");
        client.Ping();
        if (worker_.stop_requested()) break;
        if (Remaining != -1) {
          const int32_t was = Remaining--;
          if (was == 1) break;
        }
        if (!worker_.sleep(kPingIntervalMs)) break;
      }
    } catch (const netsvc::ENetRawNoRights&) {
      Hand(Action::Line, U("Ping error: 需要root或CAP_NET_RAW权限(或net.ipv4.ping_group_range包含本用户组)"));
    } catch (const std::exception& e) {
      Hand(Action::Line, "Ping error: " + QString::fromStdString(e.what()).trimmed());
    } catch (...) {
      Hand(Action::Line, "Ping error!");
    }
    Hand(Action::Line, U("Ping结束。失败/总数:") + Counts());
    Hand(Action::Enable);
  }

  void PingReply(const netsvc::TReplyStatus& s) {
    if (worker_.stop_requested()) return;
    ++Total;
    if (s.Kind != netsvc::rkEcho) {
      Hand(Action::Line, "Ping error!");
      ++Failed;
    } else {
      plat::send_message(Window->Handle(), Tmainfm::FlashTitleMsg, 0, 0);
      const QString time = s.RoundTripMs == 0 ? QString("<1") : "=" + QString::number(s.RoundTripMs);
      Hand(Action::Line, QString::number(s.ByteCount) + " bytes from " +
                             QString::fromStdString(Host) + ": icmp_seq=" + QString::number(s.SeqNo) +
                             " ttl=" + QString::number(s.Ttl) + " time" + time + " ms");
    }
    Hand(Action::Label, U("失败/总数:") + Counts());
    plat::send_message(Window->Handle(), Tmainfm::ClearSomeDataMsg, 0, 0);
  }

  std::mutex mutex_;
  std::deque<Action> pending_;
  plat::MessageTarget target_;
  plat::Worker worker_;  // last: stopped before the rest goes
};

void Tmainfm::BindPingEvents() {
  cxBtnStartPing->OnClick = [this](plat::Component*) { cxBtnStartPingClick(); };
  cxBtnStopPing->OnClick = [this](plat::Component*) { cxBtnStopPingClick(); };
}

void Tmainfm::BuildPingPage() {
  cxBtnStartPing->SetEnabled(true);
  cxBtnStopPing->SetEnabled(true);
}

void Tmainfm::cxBtnStartPingClick() {
  cxBtnStartPing->SetEnabled(false);
  if (PingThread) {
    PingThread->Stop();
    PingThread.reset();
  }
  auto ping = std::make_shared<TPingIP>(this);
  const QString count = combPingCount->Text();
  if (count == U("无限")) {
    ping->Remaining = -1;
  } else {
    bool ok = false;
    const int n = count.trimmed().toInt(&ok);
    if (!ok) {
      cxBtnStartPing->SetEnabled(true);
      return;
    }
    ping->Remaining = n;
  }
  ping->Host = combPingIP->Text().toStdString();
  PingThread = ping;
  ping->Start();
}

void Tmainfm::cxBtnStopPingClick() {
  if (cxBtnStartPing) cxBtnStartPing->SetEnabled(true);
  if (PingThread) {
    PingThread->Stop();
    PingThread.reset();
  }
}

}  // namespace commwin
