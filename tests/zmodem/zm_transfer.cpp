#include "tests/zmodem/zm_transfer.h"

#include <exception>

namespace zmtest {

Transfer::Transfer(const std::string& tty) : owner_(std::make_unique<plat::Component>()) {
  auto* port = new ports::TLinkComPort(owner_.get());
  port->SetComNumber(MapComNumber(tty));
  port->SetBaud(115200);
  port->SetOutSize(8192);
  port->SetInSize(8192);
  port_ = port;
  Wire();
}

Transfer::Transfer(std::unique_ptr<plat::Component> owner, ports::TLinkCustomComPort* port)
    : owner_(std::move(owner)), port_(port) {
  Wire();
}

void Transfer::Wire() {
  proto_ = new zmodem::TLinkProtocol(owner_.get());
  proto_->SetProtocolType(zmodem::ptZmodem);
  proto_->SetUpcaseFileNames(false);
  // sz drops the "OO" of the closing exchange when it exits before they
  // left the terminal; the receiver then waits FinishWait, kept short here.
  proto_->SetFinishWait(36);
  proto_->OnProtocolFinish = [this](zmodem::TLinkCustomProtocol*, int code) {
    finished = true;
    final_code = code;
    ++finishes;
  };
  proto_->OnProtocolError = [this](zmodem::TLinkCustomProtocol*, int code) {
    errors.push_back(code);
  };
  proto_->OnProtocolLog = [this](zmodem::TLinkCustomProtocol*, uint16_t log) {
    logs.push_back(log);
  };
  proto_->OnProtocolStatus = [this](zmodem::TLinkCustomProtocol*, uint16_t options) {
    status_options.push_back(options);
  };
  proto_->OnProtocolAccept = [this](zmodem::TLinkCustomProtocol*, bool&, std::string& name) {
    offered.push_back(name);
  };
}

Transfer::~Transfer() {
  // The owner frees the protocol first (newest first), then the port.
  owner_.reset();
}

bool Transfer::Open(std::string* error) {
  try {
    port_->SetOpen(true);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return port_->Open();
}

bool Transfer::WaitFinish(int limit_ms) {
  return PumpUntil([&] { return finished; }, limit_ms);
}

}  // namespace zmtest
