/*
 * Answers the requests of one connection by trying a fixed sequence of cases: WebSocket upgrade,
 * control API, preflight, refusing broker, simulated failure and finally the route table. handle()
 * first stores the log text and the origin, which send() and add_cors() read later. Answers from
 * handle() and upgrade() pass through send(), which writes at once or hands the write to the
 * broker's deliver(). A successful upgrade leaves this path and gives the socket to a WsSession.
 */
#include "http_handler.hpp"

#include <iostream>

#include <boost/beast/websocket.hpp>

#include "broker.hpp"
#include "varnel/common/cors.hpp"
#include "varnel/common/refusal.hpp"
#include "ws_session.hpp"

namespace brokersim {

namespace beast = boost::beast;
using nlohmann::json;

namespace {
// The rest of the path after this prefix names the endpoint, so "/trading/v1/options/ws/demo"
// leaves "demo".
constexpr std::string_view ws_prefix = "/trading/v1/options/ws/";

// Statuses without their own case fall into two groups: 502 gives "ServerError", 418 gives
// "Error".
const char* failure_code(int status) {
  switch (status) {
    case 400:
      return "BadRequest";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "NotFound";
    case 429:
      return "RateLimit";
    default:
      return status >= 500 ? "ServerError" : "Error";
  }
}

// The table is built on the first call and shared by later ones, so registration runs once per
// process.
const Routes& routes() {
  static const Routes table = [] {
    Routes r;
    add_rest_routes(r);
    add_oauth_routes(r);
    return r;
  }();
  return table;
}
}  // namespace

common::SessionOptions broker_session_options() {
  common::SessionOptions o;
  o.header_limit = 16 * 1024;
  o.read_timeout = std::chrono::seconds(60);
  o.write_timeout = std::chrono::seconds(60);
  o.answer_header_too_large = true;
  o.linger_on_close = false;
  return o;
}

BrokerHttpHandler::BrokerHttpHandler(Broker& b, const boost::asio::ip::tcp::socket& socket) : m_broker(b) {
  // The error_code overload keeps a peer that has already gone from throwing here; the address is
  // then that of an empty endpoint.
  boost::system::error_code ec;
  m_remote = socket.remote_endpoint(ec).address();
}

Response BrokerHttpHandler::too_large(const Request*) {
  // No complete request exists at this point, so an empty one supplies what make_response copies:
  // HTTP/1.1 and a closing connection.
  Request dummy;
  dummy.version(11);
  dummy.keep_alive(false);
  m_log = "request too large";
  auto res = make_response(dummy, http::status::payload_too_large, "text/plain", "request too large\n");
  // This answer is returned instead of passing through send(), so the CORS headers and the log
  // line are added here.
  add_cors(res);
  std::cerr << m_log << " " << res.result_int() << std::endl;
  return res;
}

void BrokerHttpHandler::handle(Request&& req, common::Reply reply) {
  const std::string path = common::target_path(req.target());
  m_log = std::string(req.method_string()) + " " + path;
  m_origin = std::string(req[http::field::origin]);

  // Upgrades are tested before the paths, so a WebSocket handshake to /control gets upgrade()'s
  // 404.
  if (beast::websocket::is_upgrade(req)) return upgrade(std::move(req), reply);
  // Control requests come before refusing() and the simulated failures, which keeps the broker
  // steerable while it turns other requests away. With the option off, the path answers like an
  // unknown one.
  if (path.starts_with("/control/") || path == "/control") {
    if (!m_broker.opts().control)
      return send(reply, rest_error(req, http::status::not_found, "NotFound", "Not found."), false);
    if (!common::is_loopback(m_remote)) {
      return send(
          reply,
          rest_error(req, http::status::forbidden, "Forbidden", "The control API is for local callers only."),
          false);
    }
    return send(reply, handle_control(m_broker, req), false);
  }
  // A preflight is answered before take_rest_failure() is asked, so the failure meets the real
  // request. A foreign origin still gets 204, but without the headers that permit the call.
  if (req.method() == http::verb::options) {
    auto res = make_response(req, http::status::no_content, "text/plain", "");
    if (common::is_loopback_origin(m_origin)) {
      common::HeaderList headers;
      common::add_cors_preflight(headers,
                                 {"GET, POST, OPTIONS", "Authorization, Content-Type, Deriv-App-ID", "600"});
      for (const auto& [name, value] : headers) res.set(name, value);
    }
    return send(reply, std::move(res), false);
  }
  if (m_broker.refusing()) {
    return send(reply,
                fault_response(req, path, http::status::service_unavailable, "ServiceUnavailable",
                               "Service temporarily unavailable."),
                false);
  }
  // A status of 429 on a REST path becomes code "RateLimit" with the text "Simulated failure
  // (429)."; fault_response() picks another form for OAuth paths.
  if (auto status = m_broker.take_rest_failure(path)) {
    const auto s = static_cast<http::status>(*status);
    return send(reply,
                fault_response(req, path, s, failure_code(*status),
                               "Simulated failure (" + std::to_string(*status) + ")."),
                true);
  }
  send(reply, route(req, path), true);
}

// A route handler may return its answer or throw a Refusal, as refuse_rest() does; the refusal's
// status, body and headers become the answer here. Other exceptions pass through to the caller.
Response BrokerHttpHandler::route(const Request& req, const std::string& path) {
  const auto match = routes().match(std::string_view(req.method_string()), path);
  if (!match.entry) return rest_error(req, http::status::not_found, "NotFound", "Not found.");
  try {
    return (*match.entry)(m_broker, req, match.params);
  } catch (const common::Refusal& r) {
    auto res = make_response(req, static_cast<http::status>(r.status), r.content_type, r.body);
    for (const auto& [name, value] : r.headers) res.set(name, value);
    return res;
  }
}

// Checks run from the path to the account, and a failed one answers with plain HTTP, which is
// possible because the handshake has not been accepted yet.
void BrokerHttpHandler::upgrade(Request&& req, const common::Reply& reply) {
  const std::string path = common::target_path(req.target());
  auto refuse = [&](http::status status, const char* code, const char* message) {
    send(reply, rest_error(req, status, code, message), false);
  };
  if (!path.starts_with(ws_prefix)) return refuse(http::status::not_found, "NotFound", "Not found.");
  const std::string endpoint = path.substr(ws_prefix.size());
  if (endpoint != "public" && endpoint != "real" && endpoint != "demo") {
    return refuse(http::status::not_found, "NotFound", "Not found.");
  }
  if (m_broker.refusing()) {
    return refuse(http::status::service_unavailable, "ServiceUnavailable",
                  "Service temporarily unavailable.");
  }
  SocketKind kind = SocketKind::public_feed;
  std::string loginid, user;
  if (endpoint != "public") {
    const auto query = common::parse_query(common::target_query(req.target()));
    auto it = query.find("otp");
    if (it == query.end() || it->second.empty()) {
      return refuse(http::status::unauthorized, "Unauthorized", "A one-time password is required.");
    }
    // Taken after the refusing() check, so a handshake turned away with 503 has not touched the
    // password.
    auto rec = m_broker.take_otp(it->second);
    if (!rec)
      return refuse(http::status::unauthorized, "Unauthorized",
                    "The one-time password is invalid, used or expired.");
    const Account* a = m_broker.accounts().find_account(rec->loginid);
    kind = endpoint == "real" ? SocketKind::real : SocketKind::demo;
    // The account type must match the endpoint: a demo account at "real" compares true with false
    // and is refused.
    if (!a || a->demo != (kind == SocketKind::demo)) {
      return refuse(http::status::unauthorized, "Unauthorized",
                    "The one-time password is not for this endpoint.");
    }
    loginid = rec->loginid;
    user = rec->user;
  }
  // A successful upgrade bypasses send(), so its log line is written here.
  std::cerr << m_log << " 101" << std::endl;
  // The socket changes hands here, so refusals have to be sent before this line.
  auto ws = std::make_shared<WsSession>(m_broker, reply.take_socket(), kind, loginid, user);
  ws->run(std::move(req));
}

void BrokerHttpHandler::add_cors(Response& res) const {
  if (!common::is_loopback_origin(m_origin)) return;
  common::HeaderList headers;
  common::add_cors_origin(headers, m_origin);
  common::add_vary_origin(headers);
  for (const auto& [name, value] : headers) res.set(name, value);
}

void BrokerHttpHandler::send(const common::Reply& reply, Response res, bool through_faults) {
  add_cors(res);
  // The answer is held by a shared_ptr and the log text is copied, because deliver() may run the
  // write after this function has returned. The body is moved out when it runs, so it must run
  // once.
  auto shared = std::make_shared<Response>(std::move(res));
  auto write = [reply, shared, log = m_log] {
    std::cerr << log << " " << shared->result_int() << std::endl;
    reply.send(std::move(*shared));
  };
  if (!through_faults) return write();
  m_broker.deliver(std::move(write));
}

}  // namespace brokersim
