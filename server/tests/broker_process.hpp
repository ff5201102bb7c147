#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace varnel::test {

// The real broker simulator (varnel-brokersim, control API on) on a free loopback port. Tests use
// it to obtain genuine access tokens for its seeded logins ("alice": CR100001 and VRTC200001,
// "bob": CR100002 and VRTC200002).
class BrokerProcess {
 public:
  BrokerProcess();
  ~BrokerProcess();
  BrokerProcess(const BrokerProcess&) = delete;
  BrokerProcess& operator=(const BrokerProcess&) = delete;

  // False when the simulator is not part of this build.
  static bool available();

  [[nodiscard]] unsigned short port() const { return m_port; }
  [[nodiscard]] std::string rest_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  // Signs the login in through the simulator's OAuth flow (PKCE) and returns the access token.
  [[nodiscard]] std::string access_token(const std::string& login) const;
  // POSTs a JSON body to a control endpoint ("/control/...").
  void control(const std::string& path, const std::string& json_body = "{}") const;

 private:
  pid_t m_pid = -1;
  unsigned short m_port = 0;
};

// A loopback port on which nothing listens (bound once, then released).
[[nodiscard]] unsigned short closed_port();

}  // namespace varnel::test
