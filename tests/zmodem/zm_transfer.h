#pragma once
// A port and a transfer component as a communication window owns them, with
// the events recorded.
#include <memory>
#include <string>
#include <vector>

#include "platform/base/component.h"
#include "ports/link_port.h"
#include "tests/zmodem/zm_support.h"
#include "zmodem/link_protocol.h"

namespace zmtest {

class Transfer {
 public:
  // A serial port on the terminal at tty (through a COM number).
  explicit Transfer(const std::string& tty);
  // An already made port (the TCP port), owned by the owner given.
  Transfer(std::unique_ptr<plat::Component> owner, ports::TLinkCustomComPort* port);
  ~Transfer();

  ports::TLinkCustomComPort& port() { return *port_; }
  zmodem::TLinkProtocol& proto() { return *proto_; }
  plat::Component& owner() { return *owner_; }

  // Opens the port; false (with the reason in error) when it failed.
  bool Open(std::string* error = nullptr);
  // Waits for the finish event while serving messages.
  bool WaitFinish(int limit_ms);

  bool finished = false;
  int final_code = 1;
  int finishes = 0;
  std::vector<int> errors;
  std::vector<uint16_t> logs;
  std::vector<uint16_t> status_options;
  std::vector<std::string> offered;  // names offered to the accept event

 private:
  void Wire();
  std::unique_ptr<plat::Component> owner_;
  ports::TLinkCustomComPort* port_ = nullptr;
  zmodem::TLinkProtocol* proto_ = nullptr;
};

}  // namespace zmtest
