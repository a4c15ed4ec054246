#include "platform/msg/message.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/threads/sync.h"
#include "platform/time/clock.h"

namespace plat {
namespace {

struct SendRequest {
  MsgHandle target;
  uint32_t msg;
  uintptr_t wparam;
  intptr_t lparam;
  enum State { Pending, Started, Done, Cancelled };
  std::mutex m;
  State state = Pending;
  MsgResult result = 0;
  Event* reply;  // the sender's reply event, set once when Done
};

struct Posted {
  MsgHandle target;
  uint32_t msg;
  uintptr_t wparam;
  intptr_t lparam;
};

struct ThreadQueue {
  std::mutex m;
  std::deque<Posted> posts;
  std::deque<std::shared_ptr<SendRequest>> sends;
  Event wake{false, false};
  Event send_wake{false, false};
  QThread* qthread = QThread::currentThread();
  bool dead = false;
  bool quit = false;
};

using Handler = std::shared_ptr<const MsgHandler>;

struct TargetRec {
  std::shared_ptr<ThreadQueue> queue;
  Handler handler;
};

std::mutex g_reg_mutex;
std::unordered_map<MsgHandle, TargetRec>& registry() {
  static auto* r = new std::unordered_map<MsgHandle, TargetRec>();
  return *r;
}
std::atomic<MsgHandle> g_next_handle{1};

void finish(SendRequest& req, MsgResult result) {
  {
    std::lock_guard lock(req.m);
    req.result = result;
    req.state = SendRequest::Done;
  }
  req.reply->set();
}

// The calling thread's queue. When the thread ends, requests still waiting are
// answered with 0 so their senders do not hang.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> q = std::make_shared<ThreadQueue>();
  ~QueueHolder() {
    std::deque<std::shared_ptr<SendRequest>> sends;
    {
      std::lock_guard lock(q->m);
      q->dead = true;
      sends.swap(q->sends);
      q->posts.clear();
    }
    for (auto& r : sends) {
      bool run;
      {
        std::lock_guard lock(r->m);
        run = r->state == SendRequest::Pending;
      }
      if (run) finish(*r, 0);
    }
  }
};

ThreadQueue& current_queue_ref();
std::shared_ptr<ThreadQueue> current_queue() {
  thread_local QueueHolder holder;
  return holder.q;
}
ThreadQueue& current_queue_ref() { return *current_queue(); }

Event& reply_event() {
  thread_local Event e(false, false);
  return e;
}

bool is_gui(const ThreadQueue& q) {
  QCoreApplication* app = QCoreApplication::instance();
  return app && app->thread() == q.qthread;
}

// Wakes the GUI thread's Qt loop: one event per queued item, each of which
// serves one item, so nested loops (modal dialogs) keep serving the queue.
const QEvent::Type kWakeEvent = QEvent::Type(QEvent::registerEventType());

class WakeEvent : public QEvent {
 public:
  explicit WakeEvent(std::shared_ptr<ThreadQueue> q) : QEvent(kWakeEvent), queue(std::move(q)) {}
  std::shared_ptr<ThreadQueue> queue;
};

bool serve_one(ThreadQueue& q, bool sends_only, uint32_t* code);

class Pump : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kWakeEvent) return QObject::event(e);
    auto* w = static_cast<WakeEvent*>(e);
    uint32_t code;
    serve_one(*w->queue, false, &code);
    return true;
  }
};

Pump* pump() {
  static Pump* p = [] {
    auto* obj = new Pump;
    obj->moveToThread(QCoreApplication::instance()->thread());
    return obj;
  }();
  return p;
}

void wake(const std::shared_ptr<ThreadQueue>& q, bool is_send) {
  q->wake.set();
  if (is_send) q->send_wake.set();
  if (is_gui(*q)) QCoreApplication::postEvent(pump(), new WakeEvent(q));
}

Handler lookup(MsgHandle h) {
  std::lock_guard lock(g_reg_mutex);
  auto it = registry().find(h);
  return it == registry().end() ? nullptr : it->second.handler;
}

MsgResult call_handler(const Handler& handler, uint32_t msg, uintptr_t w, intptr_t l) {
  try {
    return (*handler)(msg, w, l);
  } catch (const std::exception& e) {
    show_error(e.what());
  } catch (...) {
    show_error("unknown error in a message handler");
  }
  return 0;
}

// Serves one item of the queue, sent requests first. False when there was none.
bool serve_one(ThreadQueue& q, bool sends_only, uint32_t* code) {
  std::shared_ptr<SendRequest> req;
  Posted post{};
  bool have_post = false;
  {
    std::lock_guard lock(q.m);
    while (!q.sends.empty() && !req) {
      req = std::move(q.sends.front());
      q.sends.pop_front();
      std::lock_guard rl(req->m);
      if (req->state != SendRequest::Pending)
        req.reset();
      else
        req->state = SendRequest::Started;
    }
    if (!req && !sends_only && !q.posts.empty()) {
      post = q.posts.front();
      q.posts.pop_front();
      have_post = true;
    }
  }
  if (req) {
    Handler h = lookup(req->target);
    finish(*req, h ? call_handler(h, req->msg, req->wparam, req->lparam) : 0);
    *code = (req->msg & 0xFFFFu) | ((req->target & 0xFFFFu) << 16);
    return true;
  }
  if (have_post) {
    if (Handler h = lookup(post.target)) call_handler(h, post.msg, post.wparam, post.lparam);
    *code = (post.msg & 0xFFFFu) | ((post.target & 0xFFFFu) << 16);
    return true;
  }
  return false;
}

bool has_work(ThreadQueue& q) {
  std::lock_guard lock(q.m);
  return !q.sends.empty() || !q.posts.empty();
}

std::shared_ptr<ThreadQueue> queue_of(MsgHandle h, Handler* handler = nullptr) {
  std::lock_guard lock(g_reg_mutex);
  auto it = registry().find(h);
  if (it == registry().end()) return nullptr;
  if (handler) *handler = it->second.handler;
  return it->second.queue;
}

std::mutex g_error_mutex;
std::function<void(const std::string&)>& error_display() {
  static auto* d = new std::function<void(const std::string&)>();
  return *d;
}

void display_error_now(const std::string& text) {
  std::function<void(const std::string&)> d;
  {
    std::lock_guard lock(g_error_mutex);
    d = error_display();
  }
  if (d) {
    d(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

}  // namespace

MessageTarget::MessageTarget(MsgHandler handler) : handle_(g_next_handle.fetch_add(1)) {
  auto q = current_queue();
  std::lock_guard lock(g_reg_mutex);
  registry()[handle_] = TargetRec{q, std::make_shared<const MsgHandler>(std::move(handler))};
}

MessageTarget::~MessageTarget() {
  std::lock_guard lock(g_reg_mutex);
  registry().erase(handle_);
}

MsgHandler MessageTarget::set_handler(MsgHandler handler) {
  std::lock_guard lock(g_reg_mutex);
  TargetRec& rec = registry()[handle_];
  MsgHandler old = rec.handler ? *rec.handler : MsgHandler();
  rec.handler = std::make_shared<const MsgHandler>(std::move(handler));
  return old;
}

bool is_target_alive(MsgHandle target) { return queue_of(target) != nullptr; }

bool post_message(MsgHandle target, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  auto q = queue_of(target);
  if (!q) return false;
  {
    std::lock_guard lock(q->m);
    if (q->dead) return false;
    q->posts.push_back({target, msg, wparam, lparam});
  }
  wake(q, false);
  return true;
}

static std::optional<MsgResult> send_impl(MsgHandle target, uint32_t msg, uintptr_t wparam,
                                          intptr_t lparam, int timeout_ms) {
  Handler handler;
  auto q = queue_of(target, &handler);
  if (!q) return std::nullopt;
  if (q.get() == &current_queue_ref()) return call_handler(handler, msg, wparam, lparam);

  auto req = std::make_shared<SendRequest>();
  req->target = target;
  req->msg = msg;
  req->wparam = wparam;
  req->lparam = lparam;
  req->reply = &reply_event();
  req->reply->reset();
  {
    std::lock_guard lock(q->m);
    if (q->dead) return std::nullopt;
    q->sends.push_back(req);
  }
  wake(q, true);

  // Wait for the reply, serving requests sent to this thread meanwhile so two
  // threads sending to each other cannot deadlock.
  ThreadQueue& own = current_queue_ref();
  Event* events[2] = {req->reply, &own.send_wake};
  const uint64_t start = now_ms();
  bool limited = timeout_ms >= 0;
  for (;;) {
    {
      std::lock_guard lock(req->m);
      if (req->state == SendRequest::Done) return req->result;
    }
    int wait = kInfinite;
    if (limited) {
      uint64_t spent = now_ms() - start;
      if (spent >= uint64_t(timeout_ms)) {
        std::lock_guard lock(req->m);
        if (req->state == SendRequest::Pending) {
          req->state = SendRequest::Cancelled;
          return std::nullopt;
        }
        if (req->state == SendRequest::Done) return req->result;
        limited = false;  // started: wait for it to end
      } else {
        wait = int(uint64_t(timeout_ms) - spent);
      }
    }
    int r = wait_any(std::span<Event* const>(events, 2), wait);
    if (r == 1) serve_pending_sends();
  }
}

MsgResult send_message(MsgHandle target, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  return send_impl(target, msg, wparam, lparam, kInfinite).value_or(0);
}

std::optional<MsgResult> send_message_timeout(MsgHandle target, uint32_t msg, uintptr_t wparam,
                                              intptr_t lparam, uint32_t timeout_ms) {
  int t = timeout_ms > uint32_t(INT32_MAX) ? INT32_MAX : int(timeout_ms);
  return send_impl(target, msg, wparam, lparam, t);
}

uint32_t yield_to_messages() {
  ThreadQueue& q = current_queue_ref();
  if (q.quit) return kQuitMessage;
  uint32_t code = 0;
  if (serve_one(q, false, &code)) return code;
  if (is_gui(q)) QCoreApplication::processEvents();
  return 0;
}

int serve_pending_sends() {
  ThreadQueue& q = current_queue_ref();
  int n = 0;
  uint32_t code;
  while (serve_one(q, true, &code)) ++n;
  return n;
}

namespace {

// Ends a nested loop of pump_while as soon as any event reaches an object of the
// GUI thread, so the predicate is looked at again at once.
class WakeFilter : public QObject {
 public:
  explicit WakeFilter(QEventLoop& loop) : loop_(loop) {}
  bool eventFilter(QObject*, QEvent*) override {
    loop_.quit();
    return false;
  }

 private:
  QEventLoop& loop_;
};

// A state that changes without any event (another thread's flag) is looked at
// again after this long.
constexpr int kPumpRecheckMs = 10;

}  // namespace

bool pump_while(const std::function<bool()>& pred, int limit_ms) {
  return pump_while(pred, limit_ms, std::span<Event* const>());
}

bool pump_while(const std::function<bool()>& pred, int limit_ms, std::span<Event* const> wake_on) {
  ThreadQueue& q = current_queue_ref();
  const uint64_t start = now_ms();
  const bool gui = is_gui(q);
  std::unique_ptr<QEventLoop> loop;
  std::unique_ptr<QTimer> timer;
  std::unique_ptr<WakeFilter> filter;
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
  std::vector<pollfd> fds;
  if (gui) {
    loop = std::make_unique<QEventLoop>();
    timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, loop.get(), &QEventLoop::quit);
    filter = std::make_unique<WakeFilter>(*loop);
    for (Event* e : wake_on) {
      auto n = std::make_unique<QSocketNotifier>(e->fd(), QSocketNotifier::Read);
      n->setEnabled(false);
      notifiers.push_back(std::move(n));
    }
  } else {
    fds.push_back({q.wake.fd(), POLLIN, 0});
    for (Event* e : wake_on) fds.push_back({e->fd(), POLLIN, 0});
  }
  bool waited = false;
  for (;;) {
    if (!pred()) {
      // What the same burst brought along (a handler's further messages) is
      // served before the caller goes on, as a full round used to.
      if (waited) {
        uint32_t code;
        if (gui)
          QCoreApplication::processEvents();
        else
          while (serve_one(q, false, &code)) {
          }
      }
      return true;
    }
    waited = true;
    uint64_t spent = now_ms() - start;
    if (limit_ms >= 0 && spent >= uint64_t(limit_ms)) return false;
    int slice = kPumpRecheckMs;
    if (limit_ms >= 0) slice = int(std::min<uint64_t>(uint64_t(slice), uint64_t(limit_ms) - spent));
    if (gui) {
      // Qt's loop serves our queue through wake events, and timers and sockets;
      // the first event delivered ends this round.
      timer->start(std::max(slice, 1));
      for (auto& n : notifiers) n->setEnabled(true);
      QCoreApplication::instance()->installEventFilter(filter.get());
      loop->exec();
      QCoreApplication::instance()->removeEventFilter(filter.get());
      for (auto& n : notifiers) n->setEnabled(false);
      timer->stop();
      if (q.quit) return !pred();
    } else {
      uint32_t code;
      bool any = false;
      while (serve_one(q, false, &code)) any = true;
      if (!any && !has_work(q)) {
        for (auto& f : fds) f.revents = 0;
        if (::poll(fds.data(), nfds_t(fds.size()), slice) > 0 && (fds[0].revents & POLLIN))
          q.wake.try_acquire();
      }
    }
  }
}

void post_quit(int exit_code) {
  ThreadQueue& q = current_queue_ref();
  q.quit = true;
  if (is_gui(q)) QCoreApplication::exit(exit_code);
}

bool quit_pending() { return current_queue_ref().quit; }

Event& thread_message_event() { return current_queue_ref().wake; }
Event& thread_send_event() { return current_queue_ref().send_wake; }

// Joins of workers serve the requests sent to the joining thread.
[[maybe_unused]] const bool g_join_service_installed =
    (install_join_service({&thread_send_event, &serve_pending_sends}), true);

void show_error(const std::string& text) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    display_error_now(text);
    return;
  }
  QMetaObject::invokeMethod(app, [text] { display_error_now(text); }, Qt::QueuedConnection);
}

void set_error_display(std::function<void(const std::string&)> display) {
  std::lock_guard lock(g_error_mutex);
  error_display() = std::move(display);
}

}  // namespace plat
