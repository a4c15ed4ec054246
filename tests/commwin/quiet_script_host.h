#pragma once
// A script host that does nothing, for tests that stand in for the script
// engine: they override what they watch.
#include <string>

#include "commwin/window_services.h"

namespace wintest {

class QuietScriptHost : public commwin::ScriptHost {
 public:
  void Run(const std::string&, bool, const std::string&) override {}
  bool PreProcess(const std::string&, const std::string&, std::string&, int&) override {
    return false;
  }
  void OnTerminate() override {}
  void BeforeSend() override {}
  void AfterSend() override {}
  void RecvSerialData(const std::string&) override {}
  void RecvTcpData(const std::string&, int, const std::string&, int, const std::string&) override {}
  void RecvUdpData(const std::string&, int, const std::string&, int, const std::string&) override {}
  void MainFormClose() override {}
};

}  // namespace wintest
