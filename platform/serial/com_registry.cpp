#include "platform/serial/com_registry.h"

#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/files/app_dir.h"
#include "platform/files/ini.h"

extern char** environ;

namespace plat {
namespace {

constexpr const char* kSection = "Ports";
constexpr auto kMissRefreshGap = std::chrono::seconds(2);

std::string base_name(const std::string& path) {
  auto pos = path.rfind('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The file a path names after following links; the path itself when it does not exist.
std::string resolved(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::canonical(path, ec);
  return ec ? path : p.string();
}

bool exists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// ttyS<k> → k, else -1.
int ttys_index(const std::string& path) {
  std::string b = base_name(path);
  if (!starts_with(b, "ttyS") || b.size() == 4) return -1;
  int k = 0;
  for (size_t i = 4; i < b.size(); ++i) {
    if (b[i] < '0' || b[i] > '9') return -1;
    k = k * 10 + (b[i] - '0');
    if (k > 1000) return -1;
  }
  return k;
}

// "COM<n>" key → n (1..256), else 0.
int com_key(const std::string& key) {
  if (key.size() < 4) return 0;
  auto up = [](char c) { return char(c >= 'a' && c <= 'z' ? c - 32 : c); };
  if (up(key[0]) != 'C' || up(key[1]) != 'O' || up(key[2]) != 'M') return 0;
  int n = 0;
  for (size_t i = 3; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return 0;
    n = n * 10 + (key[i] - '0');
    if (n > kMaxComNumber) return 0;
  }
  return n;
}

std::string env_override(int number) {
  std::string name = "TALVERO_COM" + std::to_string(number);
  const char* v = std::getenv(name.c_str());
  return v && *v ? std::string(v) : std::string();
}

std::map<int, std::string> env_overrides() {
  std::map<int, std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    if (!starts_with(kv, "TALVERO_COM")) continue;
    auto eq = kv.find('=');
    if (eq == std::string::npos || eq + 1 == kv.size()) continue;
    int n = com_key(kv.substr(8, eq - 8));
    if (n > 0) out[n] = kv.substr(eq + 1);
  }
  return out;
}

// Stable link for a device: /dev/serial/by-id first, then by-path.
std::string stable_link(const std::string& devnode) {
  std::string target = resolved(devnode);
  for (const char* dir : {"/dev/serial/by-id", "/dev/serial/by-path"}) {
    std::error_code ec;
    std::vector<std::string> links;
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) links.push_back(e.path().string());
    std::sort(links.begin(), links.end());
    for (auto& l : links)
      if (resolved(l) == target) return l;
  }
  return {};
}

struct Entry {
  ComPortInfo info;
  bool operator==(const Entry& o) const {
    return info.number == o.info.number && info.name == o.info.name && info.path == o.info.path &&
           info.stable_id == o.info.stable_id && info.present == o.info.present;
  }
};

}  // namespace

struct ComRegistry::Impl {
  std::mutex mutex;
  std::map<int, Entry> table;
  std::map<std::string, std::string> last_names;  // stable id → last friendly name
  bool loaded = false;
  bool from_udev = false;  // the table came from refresh(), not a given list
  std::chrono::steady_clock::time_point last_refresh{};
  std::map<int, std::function<void()>> listeners;
  int next_listener = 1;
  udev* udev_ctx = nullptr;
  udev_monitor* monitor = nullptr;
  bool monitor_tried = false;
  QPointer<QSocketNotifier> notifier;

  ~Impl() {
    if (notifier) delete notifier.data();
    if (monitor) udev_monitor_unref(monitor);
    if (udev_ctx) udev_unref(udev_ctx);
  }

  void notify() {
    std::vector<std::function<void()>> fns;
    {
      std::lock_guard lk(mutex);
      for (auto& [id, fn] : listeners) fns.push_back(fn);
    }
    for (auto& fn : fns) fn();
  }
};

ComRegistry& ComRegistry::instance() {
  static ComRegistry registry;
  return registry;
}

ComRegistry::ComRegistry() : d_(std::make_unique<Impl>()) {}
ComRegistry::~ComRegistry() = default;

std::string ComRegistry::ini_path() { return app_path("comports.ini"); }

std::string ComRegistry::friendly_name(const SerialDeviceEntry& dev, int number) {
  std::string desc = dev.model;
  std::replace(desc.begin(), desc.end(), '_', ' ');
  if (desc.empty()) {
    const std::string b = base_name(dev.path);
    if (starts_with(b, "ttyS")) desc = "Communications Port";
    else if (starts_with(b, "ttyACM")) desc = "USB Serial Device";
    else if (starts_with(b, "ttyUSB")) desc = "USB Serial";
    else if (starts_with(dev.path, "/dev/pts/")) desc = "Pseudo Terminal";
    else if (!dev.driver.empty()) desc = dev.driver;
    else desc = "Serial Port";
  }
  return desc + " (COM" + std::to_string(number) + ")";
}

bool ComRegistry::apply_devices(const std::vector<SerialDeviceEntry>& devices_in) {
  std::vector<SerialDeviceEntry> devices = devices_in;
  std::sort(devices.begin(), devices.end(),
            [](const SerialDeviceEntry& a, const SerialDeviceEntry& b) { return a.path < b.path; });

  IniFile ini(ini_path());
  std::map<int, std::string> saved;
  for (auto& [key, value] : ini.ReadSectionValues(kSection)) {
    int n = com_key(key);
    if (n > 0 && !value.empty()) saved[n] = value;
  }

  std::map<int, Entry> table;
  std::vector<bool> used(devices.size(), false);
  auto make = [](int n, const SerialDeviceEntry& dev, const std::string& id) {
    Entry e;
    e.info.number = n;
    e.info.name = friendly_name(dev, n);
    e.info.path = dev.path;
    e.info.stable_id = id;
    e.info.present = true;
    return e;
  };

  // Remembered numbers: matched by stable id, by path or by what a link names.
  for (auto& [n, value] : saved) {
    const std::string target = resolved(value);
    for (size_t i = 0; i < devices.size(); ++i) {
      const auto& dev = devices[i];
      if (used[i]) continue;
      if (value == dev.stable_id || value == dev.path || target == resolved(dev.path)) {
        table[n] = make(n, dev, value);
        used[i] = true;
        break;
      }
    }
    if (!table.count(n)) {
      Entry e;
      e.info.number = n;
      e.info.stable_id = value;
      if (exists(value)) {  // a plain path the enumeration did not list
        SerialDeviceEntry dev{value, {}, {}, {}};
        e = make(n, dev, value);
      } else {
        std::lock_guard lk(d_->mutex);
        auto it = d_->last_names.find(value);
        if (it != d_->last_names.end()) e.info.name = it->second;
      }
      table[n] = e;
    }
  }

  // ttyS<k> is COM<k+1> unless the file gives that number to another device.
  for (size_t i = 0; i < devices.size(); ++i) {
    int k = ttys_index(devices[i].path);
    if (used[i] || k < 0 || k + 1 > kMaxComNumber || table.count(k + 1)) continue;
    table[k + 1] = make(k + 1, devices[i], devices[i].path);
    used[i] = true;
  }

  // New devices: the lowest free number from 3 up, remembered in the file.
  bool ini_changed = false;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (used[i] || ttys_index(devices[i].path) >= 0) continue;
    int n = 3;
    while (n <= kMaxComNumber && table.count(n)) ++n;
    if (n > kMaxComNumber) break;
    std::string id = devices[i].stable_id.empty() ? devices[i].path : devices[i].stable_id;
    table[n] = make(n, devices[i], id);
    used[i] = true;
    ini.WriteString(kSection, "COM" + std::to_string(n), id);
    ini_changed = true;
  }
  if (ini_changed) ini.UpdateFile();

  bool changed;
  {
    std::lock_guard lk(d_->mutex);
    for (auto& [n, e] : table)
      if (e.info.present) d_->last_names[e.info.stable_id] = e.info.name;
    changed = table != d_->table;
    d_->table = std::move(table);
    d_->loaded = true;
    d_->from_udev = false;
  }
  return changed;
}

bool ComRegistry::refresh() {
  auto devices = enumerate_serial_devices();
  bool changed = apply_devices(devices);
  std::lock_guard lk(d_->mutex);
  d_->last_refresh = std::chrono::steady_clock::now();
  d_->from_udev = true;
  return changed;
}

std::string ComRegistry::device_path(int number) {
  if (number < 1 || number > kMaxComNumber) return {};
  std::string env = env_override(number);
  if (!env.empty()) return env;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool may_refresh;
    {
      std::lock_guard lk(d_->mutex);
      if (d_->loaded) {
        auto it = d_->table.find(number);
        if (it != d_->table.end() && it->second.info.present) return it->second.info.path;
      }
      // A miss may be a device plugged in since the last look, unless the
      // monitor keeps the table current.
      may_refresh = !d_->loaded ||
                    (d_->from_udev && !d_->monitor &&
                     std::chrono::steady_clock::now() - d_->last_refresh >= kMissRefreshGap);
    }
    if (!may_refresh) break;
    refresh();
  }
  return {};
}

int ComRegistry::number_for_path(const std::string& path) {
  const std::string target = resolved(path);
  for (auto& [n, p] : env_overrides())
    if (p == path || resolved(p) == target) return n;
  for (const auto& info : ports())
    if (info.present && !info.from_environment &&
        (info.path == path || resolved(info.path) == target))
      return info.number;
  return 0;
}

std::vector<ComPortInfo> ComRegistry::ports() {
  bool loaded;
  {
    std::lock_guard lk(d_->mutex);
    loaded = d_->loaded;
  }
  if (!loaded) refresh();
  std::map<int, ComPortInfo> out;
  {
    std::lock_guard lk(d_->mutex);
    for (auto& [n, e] : d_->table) out[n] = e.info;
  }
  for (auto& [n, p] : env_overrides()) {
    ComPortInfo info;
    info.number = n;
    info.path = p;
    info.stable_id = p;
    info.present = exists(p);
    info.from_environment = true;
    info.name = friendly_name(SerialDeviceEntry{p, {}, {}, {}}, n);
    out[n] = info;
  }
  std::vector<ComPortInfo> v;
  for (auto& [n, info] : out) v.push_back(info);
  return v;
}

std::vector<ComPortInfo> ComRegistry::picker_list() {
  std::vector<ComPortInfo> v;
  for (auto& p : ports())
    if (p.present) v.push_back(p);
  return v;
}

int ComRegistry::add_listener(std::function<void()> fn) {
  std::lock_guard lk(d_->mutex);
  int id = d_->next_listener++;
  d_->listeners[id] = std::move(fn);
  return id;
}

void ComRegistry::remove_listener(int id) {
  std::lock_guard lk(d_->mutex);
  d_->listeners.erase(id);
}

int ComRegistry::monitor_fd() {
  std::lock_guard lk(d_->mutex);
  if (!d_->monitor_tried) {
    d_->monitor_tried = true;
    d_->udev_ctx = udev_new();
    if (d_->udev_ctx) {
      d_->monitor = udev_monitor_new_from_netlink(d_->udev_ctx, "udev");
      if (d_->monitor &&
          (udev_monitor_filter_add_match_subsystem_devtype(d_->monitor, "tty", nullptr) < 0 ||
           udev_monitor_enable_receiving(d_->monitor) < 0)) {
        udev_monitor_unref(d_->monitor);
        d_->monitor = nullptr;
      }
    }
  }
  return d_->monitor ? udev_monitor_get_fd(d_->monitor) : -1;
}

void ComRegistry::process_monitor_events() {
  bool any = false;
  {
    std::lock_guard lk(d_->mutex);
    if (!d_->monitor) return;
    while (udev_device* dev = udev_monitor_receive_device(d_->monitor)) {
      udev_device_unref(dev);
      any = true;
    }
  }
  if (any && refresh()) d_->notify();
}

void ComRegistry::enable_hotplug() {
  int fd = monitor_fd();
  auto* app = QCoreApplication::instance();
  if (fd < 0 || !app) return;
  auto create = [this, fd, app] {
    std::lock_guard lk(d_->mutex);
    if (d_->notifier) return;
    auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, app);
    QObject::connect(n, &QSocketNotifier::activated, n, [this] { process_monitor_events(); });
    d_->notifier = n;
  };
  if (QThread::currentThread() == app->thread()) create();
  else QMetaObject::invokeMethod(app, create, Qt::QueuedConnection);
}

std::vector<SerialDeviceEntry> enumerate_serial_devices() {
  std::vector<SerialDeviceEntry> out;
  udev* u = udev_new();
  if (!u) return out;
  udev_enumerate* en = udev_enumerate_new(u);
  if (!en) {
    udev_unref(u);
    return out;
  }
  udev_enumerate_add_match_subsystem(en, "tty");
  udev_enumerate_scan_devices(en);
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
    udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
    if (!dev) continue;
    const char* node = udev_device_get_devnode(dev);
    udev_device* parent = udev_device_get_parent(dev);  // virtual ttys have none
    if (node && parent) {
      SerialDeviceEntry e;
      e.path = node;
      bool skip = false;
      if (ttys_index(e.path) >= 0) {
        // 8250 ports registered without hardware report UART type 0.
        const char* type = udev_device_get_sysattr_value(dev, "type");
        skip = type && std::string(type) == "0";
      }
      if (!skip) {
        for (const char* key : {"ID_MODEL_FROM_DATABASE", "ID_MODEL", "ID_SERIAL"}) {
          const char* v = udev_device_get_property_value(dev, key);
          if (v && *v) {
            e.model = v;
            break;
          }
        }
        for (udev_device* p = parent; p; p = udev_device_get_parent(p)) {
          const char* drv = udev_device_get_driver(p);
          if (drv && *drv) {
            e.driver = drv;
            break;
          }
        }
        e.stable_id = stable_link(e.path);
        out.push_back(std::move(e));
      }
    }
    udev_device_unref(dev);
  }
  udev_enumerate_unref(en);
  udev_unref(u);
  return out;
}

}  // namespace plat
