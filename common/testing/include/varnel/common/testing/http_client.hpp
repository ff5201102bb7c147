#pragma once
// The HTTP client of the servers' tests: one request on a fresh loopback connection.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnel::common::testing {

struct HttpReply {
  unsigned status = 0;  // 0: no answer (raw_exchange only)
  std::string body;
  nlohmann::json json;                         // null when the body is not JSON
  std::map<std::string, std::string> headers;  // lower-case names

  // The body parsed again; discarded (is_discarded()) when it is not JSON.
  [[nodiscard]] nlohmann::json as_json() const { return nlohmann::json::parse(body, nullptr, false); }
  // The server's {"error":{"code"}} of a refusal, or "".
  [[nodiscard]] std::string error_code() const;
};

// Headers to send; an empty value leaves a header out.
using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct HttpOptions {
  std::chrono::milliseconds timeout{30000};  // for the whole exchange; then the call throws
  std::string from_address;                  // a loopback address (127.0.0.0/8) to connect from
};

// Sends the request (Host "127.0.0.1:<port>", the body's length) and reads the answer. Throws
// std::runtime_error when the connection fails or no answer comes in time.
[[nodiscard]] HttpReply http_request(unsigned short port, const std::string& method,
                                     const std::string& target, const std::string& body = "",
                                     const HeaderPairs& headers = {}, const HttpOptions& options = {});

// Sends raw bytes on one connection and reads one response (at most `wait_seconds`); status 0 when
// none comes. For requests a client cannot write, such as a header announcing a body never sent.
[[nodiscard]] HttpReply raw_exchange(unsigned short port, const std::string& bytes, int wait_seconds = 5);

// One connection, from a loopback address when given, that stays open until it goes: it sends
// whatever it is given, when it is given, and reads one answer when asked. For requests left
// half-sent on purpose and connections that hold their place.
class OpenConnection {
 public:
  explicit OpenConnection(unsigned short port, const std::string& from_address = "");
  ~OpenConnection();
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;

  void send(const std::string& bytes);
  // The answer when one comes within `wait`; status 0 when none came or the connection ended
  // without one (a connection the server turned away).
  [[nodiscard]] HttpReply read_reply(std::chrono::milliseconds wait);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace varnel::common::testing
