#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "varnel/common/testing/http_client.hpp"

namespace varnel::test {

using Reply = common::testing::HttpReply;
using common::testing::raw_exchange;

// The server's API as its tests call it: the common test client with a session token and the
// sign-in steps.
class Client {
 public:
  explicit Client(unsigned short port) : m_port(port) {}
  // Connects from the given loopback address (any of 127.0.0.0/8), so that one test machine can
  // stand for several client addresses.
  Client(unsigned short port, std::string from_address) : m_port(port), m_from(std::move(from_address)) {}

  Reply request(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& token = "",
                std::vector<std::pair<std::string, std::string>> headers = {}) const;
  Reply get(const std::string& target, const std::string& token = "") const {
    return request("GET", target, "", token);
  }
  Reply post(const std::string& target, const nlohmann::json& body, const std::string& token = "") const {
    return request("POST", target, body.dump(), token, {{"Content-Type", "application/json"}});
  }

  // Signs in and returns the token; fails the test when sign-in fails.
  [[nodiscard]] std::string login(const std::string& email, const std::string& password) const;
  // Registers a new account with a valid password and returns its token.
  [[nodiscard]] std::string register_user(const std::string& email) const;

 private:
  unsigned short m_port;
  std::string m_from;
};

// A multipart/form-data body; returns the body and sets the content type.
std::string multipart_body(const std::vector<std::tuple<std::string, std::string, std::string>>& parts,
                           std::string& content_type);

}  // namespace varnel::test
