#pragma once
// Base fixture of the TFTP server tests: a server set to bind a free port of
// 127.0.0.1, a folder for its files, and the exceptions it reported (none
// expected by the end of a test).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netsvc/net_trivial_ftp_server.h"
#include "tests/support/temp_home.h"

namespace nettest {

class TftpServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<netsvc::TNetTrivialFTPServer>();
    server_->DefaultPort = 0;
    server_->BindAddress = "127.0.0.1";
    server_->OnException = [this](netsvc::TNetTrivialFTPServer*, const std::exception& e) {
      exceptions_.push_back(e.what());
    };
  }
  void Start() {
    server_->SetActive(true);
    port_ = server_->BoundPort();
    ASSERT_GT(port_, 0);
  }
  void TearDown() override {
    server_.reset();
    EXPECT_TRUE(exceptions_.empty()) << exceptions_.front();
  }

  testsupport::TempDir root_;
  std::unique_ptr<netsvc::TNetTrivialFTPServer> server_;
  std::vector<std::string> exceptions_;
  int port_ = 0;
};

}  // namespace nettest
