#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "http_client.hpp"
#include "server_process.hpp"

namespace varnel::test {

// One real server per test binary; each test registers its own users so tests stay independent.
class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!s_server) s_server = new ServerProcess(extra_args());
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  static std::vector<std::string> extra_args();

  Client client() const { return Client(s_server->port()); }
  // A fresh account; `tag` keeps the address readable in failures.
  std::string new_user(const std::string& tag) const {
    static std::atomic<int> n{0};
    return client().register_user(tag + std::to_string(++n) + "@example.com");
  }
  std::string demo_token() const { return client().login("demo@varnel.local", ServerProcess::demo_password); }
  std::string user_token() const { return client().login("user@varnel.local", ServerProcess::user_password); }

  static inline ServerProcess* s_server = nullptr;
};

}  // namespace varnel::test
