#pragma once
// Small loopback clients for the simulator's tests, plus a fixture that runs the real simulator
// in this process on a free port.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "options.hpp"
#include "varnel/common/testing/http_client.hpp"
#include "server.hpp"

namespace brokersim::testing {

using nlohmann::json;
using namespace std::chrono_literals;

class RunningSim {
 public:
  explicit RunningSim(Options o);
  ~RunningSim();
  unsigned short port() const { return m_port; }

 private:
  std::unique_ptr<Server> m_server;
  std::thread m_thread;
  unsigned short m_port = 0;
};

// The OAuth client the tests sign in with, and its registered redirect addresses.
inline const std::string test_client_id = "varnel-test";
inline const std::string test_redirect = "http://127.0.0.1:9/deriv-callback";
inline const std::string test_other_redirect = "http://127.0.0.1:9/elsewhere";
inline const std::string test_other_client_id = "varnel-other";  // registered with test_redirect only

Options test_options(bool control = true, int tick_ms = 20);

using HttpResult = varnel::common::testing::HttpReply;

// One request on a fresh connection; throws on a network failure or when no answer comes in time.
HttpResult http_call(unsigned short port, const std::string& method, const std::string& target,
                     const std::string& body = "", const std::map<std::string, std::string>& headers = {},
                     std::chrono::milliseconds timeout = 5s);
HttpResult control(unsigned short port, const std::string& path, const json& body = json::object());
json control_state(unsigned short port);

class WsClient {
 public:
  // Connects and upgrades; throws with the HTTP status in the message when the upgrade is refused.
  WsClient(unsigned short port, const std::string& target);
  ~WsClient();

  void send_text(const std::string& text);
  void send(const json& msg) { send_text(msg.dump()); }
  // The next message, or nullopt when none arrives in time (the read stays pending for next time).
  std::optional<json> try_recv(std::chrono::milliseconds timeout);
  json recv(std::chrono::milliseconds timeout = 5s);
  // Sends the request with a fresh req_id and returns the answer carrying it; other messages
  // read meanwhile are kept for `next_of`.
  json call(json req, std::chrono::milliseconds timeout = 5s);
  // The next message of the given msg_type (looking first at messages kept by `call`).
  json next_of(const std::string& msg_type, std::chrono::milliseconds timeout = 5s);
  bool closed_by_peer(std::chrono::milliseconds timeout = 5s);

 private:
  boost::asio::io_context m_ioc;
  boost::beast::websocket::stream<boost::beast::tcp_stream> m_ws;
  boost::beast::flat_buffer m_buffer;
  bool m_pending = false;
  bool m_done = false;
  boost::beast::error_code m_error;
  int m_next_req_id = 1;
  std::vector<json> m_kept;
};

// Signs in a seeded test login through the OAuth endpoints and returns its token answer.
json sign_in(unsigned short port, const std::string& login = "alice");
// Opens an account socket the way the client does: token, OTP URL, then the upgrade.
std::unique_ptr<WsClient> open_account_socket(unsigned short port, const std::string& access_token,
                                              const std::string& account_id);

}  // namespace brokersim::testing
