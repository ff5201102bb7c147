/*
 * Runs a simulator on a background thread and talks to it over loopback, through one-shot HTTP
 * requests and a WebSocket client with blocking calls. Sign-in yields a token, the token obtains a
 * socket URL, and the socket opened from that carries JSON requests and pushed messages.
 * Handshakes, writes and reads are asynchronous underneath: the caller pumps a private io_context
 * until a handler sets a flag or time runs out. A read may stay pending across calls, and messages
 * that arrive while another is awaited are stored, so the order of calls decides where a message
 * turns up.
 */
#include "test_client.hpp"

#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

#include "crypto.hpp"
#include "http_util.hpp"

namespace brokersim::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

RunningSim::RunningSim(Options o) {
  // Port 0 asks the system for a free port, whatever the caller set. The real number is read back
  // before the thread starts, so port() is usable as soon as the constructor returns.
  o.port = 0;
  m_server = std::make_unique<Server>(std::move(o));
  m_port = m_server->port();
  m_thread = std::thread([this] { m_server->run(); });
}

RunningSim::~RunningSim() {
  // The join waits for run() to return, so the stop has to be requested first. The server object
  // is destroyed after this body, when its thread has already ended.
  m_server->stop();
  m_thread.join();
}

Options test_options(bool control, int tick_ms) {
  Options o;
  o.control = control;
  o.tick_ms = tick_ms;
  o.seed = 42;
  o.seeded = true;
  o.backfill_minutes = 600;
  o.clients = {{test_client_id, {test_redirect, test_other_redirect}},
               {test_other_client_id, {test_redirect}}};
  return o;
}

namespace {
// Runs the context until `done` or the time runs out; closing the socket ends a stuck operation.
template <typename Stream>
void run_until(asio::io_context& ioc, Stream& lowest, const bool& done, std::chrono::milliseconds timeout,
               const char* what) {
  // A context that ran out of work stays stopped, and would return at once from the next run
  // without this.
  ioc.restart();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    // Handles at most one event per pass, so the flag is checked again after each; one handshake
    // or write can take several.
    ioc.run_one_until(deadline);
  }
  if (!done) {
    // The handler still refers to locals of the caller, such as its flag and error code. Closing
    // cancels the operation and the run to the end delivers that handler before the exception
    // unwinds those locals.
    lowest.close();
    ioc.restart();
    ioc.run();
    throw std::runtime_error(std::string("timed out: ") + what);
  }
}
}  // namespace

HttpResult http_call(unsigned short port, const std::string& method, const std::string& target,
                     const std::string& body, const std::map<std::string, std::string>& headers,
                     std::chrono::milliseconds timeout) {
  varnel::common::testing::HttpOptions options;
  options.timeout = timeout;
  return varnel::common::testing::http_request(port, method, target, body, {headers.begin(), headers.end()},
                                               options);
}

HttpResult control(unsigned short port, const std::string& path, const json& body) {
  return http_call(port, "POST", "/control/" + path, body.dump(), {{"Content-Type", "application/json"}});
}

json control_state(unsigned short port) { return http_call(port, "GET", "/control/state").as_json(); }

WsClient::WsClient(unsigned short port, const std::string& target) : m_ws(m_ioc) {
  beast::get_lowest_layer(m_ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::response<http::string_body> res;
  bool done = false;
  beast::error_code err;
  m_ws.async_handshake(res, "127.0.0.1", target, [&](beast::error_code ec) {
    err = ec;
    done = true;
  });
  run_until(m_ioc, beast::get_lowest_layer(m_ws), done, 5s, "websocket handshake");
  // A deadline on the stream would end a read left pending between calls; the waiting loops set
  // the limits instead.
  beast::get_lowest_layer(m_ws).expires_never();
  if (err) throw std::runtime_error("upgrade refused: " + std::to_string(res.result_int()));
}

WsClient::~WsClient() {
  beast::error_code ec;
  // The TCP socket is closed without a WebSocket close handshake. That cancels a pending read,
  // whose handler uses this object, so the poll gives it a chance to run while the members still
  // exist.
  beast::get_lowest_layer(m_ws).socket().close(ec);
  m_ioc.restart();
  m_ioc.poll();
}

void WsClient::send_text(const std::string& text) {
  bool done = false;
  beast::error_code err;
  m_ws.text(true);
  // The buffer only points at the caller's text, which stays valid because this method does not
  // return before the write has finished or been cancelled.
  m_ws.async_write(asio::buffer(text), [&](beast::error_code ec, std::size_t) {
    err = ec;
    done = true;
  });
  // This pumps the same context as a pending read, so a message may complete during a send; the
  // next try_recv then finds m_done set and returns it without waiting.
  run_until(m_ioc, beast::get_lowest_layer(m_ws), done, 5s, "websocket write");
  if (err) throw std::runtime_error("websocket write: " + err.message());
}

std::optional<json> WsClient::try_recv(std::chrono::milliseconds timeout) {
  // A WebSocket stream allows one outstanding read at a time. After a timeout the next call
  // therefore waits on the read already started.
  if (!m_pending) {
    m_pending = true;
    m_done = false;
    m_ws.async_read(m_buffer, [this](beast::error_code ec, std::size_t) {
      m_error = ec;
      m_done = true;
    });
  }
  m_ioc.restart();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!m_done && std::chrono::steady_clock::now() < deadline) m_ioc.run_one_until(deadline);
  if (!m_done) return std::nullopt;
  m_pending = false;
  if (m_error) throw std::runtime_error("websocket read: " + m_error.message());
  json msg = json::parse(beast::buffers_to_string(m_buffer.data()));
  // A read appends to the buffer, so the old message must go before the next one is parsed.
  m_buffer.consume(m_buffer.size());
  return msg;
}

json WsClient::recv(std::chrono::milliseconds timeout) {
  auto msg = try_recv(timeout);
  if (!msg) throw std::runtime_error("no message in time");
  return *msg;
}

// Ids start at 1 on each socket and replace a req_id already in the request. The timeout covers
// the whole wait: if an unrelated message arrives after 2 of 5 seconds, 3 remain.
json WsClient::call(json req, std::chrono::milliseconds timeout) {
  const int id = m_next_req_id++;
  req["req_id"] = id;
  send(req);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (int i = 0; i < 10000; ++i) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    json msg = recv(left);
    if (msg.value("req_id", -1) == id) return msg;  // stream messages follow their first answer
    m_kept.push_back(std::move(msg));
  }
  throw std::runtime_error("no answer to " + req.dump());
}

// Kept messages are searched oldest first and removed when returned, so each is handed out once.
// try_recv and recv do not look at them.
json WsClient::next_of(const std::string& msg_type, std::chrono::milliseconds timeout) {
  for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
    if (it->value("msg_type", "") == msg_type) {
      json msg = std::move(*it);
      m_kept.erase(it);
      return msg;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (int i = 0; i < 10000; ++i) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    json msg = recv(left);
    if (msg.value("msg_type", "") == msg_type) return msg;
    m_kept.push_back(std::move(msg));
  }
  throw std::runtime_error("no " + msg_type + " message in time");
}

// Messages read on the way are discarded, and an exception from try_recv counts as the close.
// Silence until the deadline gives false.
bool WsClient::closed_by_peer(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (int i = 0; i < 100000; ++i) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    try {
      if (!try_recv(left)) return false;
    } catch (const std::exception&) {
      return true;
    }
  }
  return false;
}

json sign_in(unsigned short port, const std::string& login) {
  // The approval carries a challenge computed from this verifier and the token request carries the
  // verifier itself, so both must use the same one.
  const std::string verifier = random_token(32);
  const std::string& redirect = test_redirect;
  const std::string form = "client_id=" + test_client_id + "&redirect_uri=" + common::url_encode(redirect) +
                           "&code_challenge=" + pkce_challenge(verifier) +
                           "&code_challenge_method=S256&response_type=code&state=s1&login=" + login;
  auto approved = http_call(port, "POST", "/oauth2/auth/approve", form,
                            {{"Content-Type", "application/x-www-form-urlencoded"}});
  // The code is taken out of the redirect address in the answer. The redirect is not followed, so
  // nothing has to listen there.
  const std::string location = approved.as_json().at("redirect_to").get<std::string>();
  const auto query = common::parse_query(common::target_query(location));
  auto token = http_call(port, "POST", "/oauth2/token",
                         "grant_type=authorization_code&client_id=" + test_client_id +
                             "&code=" + common::url_encode(query.at("code")) +
                             "&redirect_uri=" + common::url_encode(redirect) + "&code_verifier=" + verifier,
                         {{"Content-Type", "application/x-www-form-urlencoded"}});
  if (token.status != 200) throw std::runtime_error("token exchange failed: " + token.body);
  return token.as_json();
}

std::unique_ptr<WsClient> open_account_socket(unsigned short port, const std::string& access_token,
                                              const std::string& account_id) {
  auto otp = http_call(port, "POST", "/trading/v1/options/accounts/" + account_id + "/otp", "",
                       {{"Authorization", "Bearer " + access_token}});
  if (otp.status != 200) throw std::runtime_error("otp failed: " + otp.body);
  const std::string url = otp.as_json()["data"]["url"].get<std::string>();
  // Keeps the path and query only, since the client connects to the loopback port anyway. A URL
  // without "/trading/" makes substr throw.
  const std::string target = url.substr(url.find("/trading/"));
  return std::make_unique<WsClient>(port, target);
}

}  // namespace brokersim::testing
