#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnel::test {

struct Reply {
  unsigned status = 0;
  std::string body;
  nlohmann::json json;  // null when the body is not JSON
  std::map<std::string, std::string> headers;  // lower-case names

  [[nodiscard]] std::string error_code() const;
};

// A plain HTTP/1.1 client on 127.0.0.1, one connection per request.
class Client {
 public:
  explicit Client(unsigned short port) : m_port(port) {}

  Reply request(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& token = "", std::vector<std::pair<std::string, std::string>> headers = {}) const;
  Reply get(const std::string& target, const std::string& token = "") const { return request("GET", target, "", token); }
  Reply post(const std::string& target, const nlohmann::json& body, const std::string& token = "") const {
    return request("POST", target, body.dump(), token, {{"Content-Type", "application/json"}});
  }

  // Signs in and returns the token; fails the test when sign-in fails.
  [[nodiscard]] std::string login(const std::string& email, const std::string& password) const;
  // Registers a new account with a valid password and returns its token.
  [[nodiscard]] std::string register_user(const std::string& email) const;

 private:
  unsigned short m_port;
};

// A multipart/form-data body; returns the body and sets the content type.
std::string multipart_body(const std::vector<std::tuple<std::string, std::string, std::string>>& parts,
                           std::string& content_type);

}  // namespace varnel::test
