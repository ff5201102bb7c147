/*
 * Runs one HTTP connection as a loop: read_request() parses a request, on_request() chooses the
 * answer, send() adds CORS headers, and write() sends it and starts the next read. Pending
 * callbacks hold a shared_ptr to the session, which keeps it alive between steps. Since the next
 * read waits for the write to finish, m_log and m_origin belong to one request at a time. The loop
 * ends on an error, a closing answer or an upgrade that hands the socket on.
 */
#include "http_session.hpp"

#include <iostream>

#include <boost/beast/websocket.hpp>

#include "broker.hpp"
#include "routes.hpp"
#include "ws_session.hpp"

namespace brokersim {

namespace beast = boost::beast;
using nlohmann::json;

namespace {
constexpr std::string_view ws_prefix = "/trading/v1/options/ws/";

// Fixed names for the common statuses; of the others, 500 and above give "ServerError" and the
// rest "Error".
const char* failure_code(int status) {
  switch (status) {
    case 400: return "BadRequest";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "NotFound";
    case 429: return "RateLimit";
    default: return status >= 500 ? "ServerError" : "Error";
  }
}
}  // namespace

http_session::http_session(broker& b, boost::asio::ip::tcp::socket&& socket)
    : m_broker(b), m_stream(std::move(socket)) {
  // With the error_code overload a peer that has already disconnected does not make the
  // constructor throw.
  boost::system::error_code ec;
  m_remote = m_stream.socket().remote_endpoint(ec).address();
}

// The session must already be owned by a shared_ptr, because read_request() calls
// shared_from_this().
void http_session::run() { read_request(); }

void http_session::read_request() {
  // A Beast parser handles a single message, so each read gets a new one with its limits set
  // again. m_buffer stays, as it may already hold the start of the next request.
  m_parser.emplace();
  m_parser->body_limit(max_body_bytes);
  m_parser->header_limit(16 * 1024);
  // The deadline covers the whole read, including the idle wait for a next request on a kept
  // connection.
  m_stream.expires_after(std::chrono::seconds(60));
  http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec == http::error::body_limit || ec == http::error::header_limit) {
      // Parsing stopped partway, so an empty request stands in for the answer's version.
      // Keep-alive is off because the unread remainder would otherwise be taken for the next
      // request.
      http_request dummy;
      dummy.version(11);
      dummy.keep_alive(false);
      self->m_log = "request too large";
      self->send(make_response(dummy, http::status::payload_too_large, "text/plain", "request too large\n"), false);
      return;
    }
    if (ec) return;  // closed, timed out or unreadable: nothing to answer
    self->on_request(self->m_parser->release());
  });
}

void http_session::on_request(http_request req) {
  // The path, log text and origin are taken first, since the request is moved from on an upgrade
  // and send() and write() depend on the two members.
  const std::string path = target_path(req.target());
  m_log = std::string(req.method_string()) + " " + path;
  m_origin = std::string(req[http::field::origin]);

  if (beast::websocket::is_upgrade(req)) {
    if (try_upgrade(req)) return;
    return;
  }
  // Handled ahead of refusing() and the simulated failures, so control calls still work while the
  // broker refuses trading requests.
  if (path.starts_with("/control/") || path == "/control") {
    if (!m_broker.opts().control) return send(rest_error(req, http::status::not_found, "NotFound", "Not found."), false);
    if (!is_loopback(m_remote)) {
      return send(rest_error(req, http::status::forbidden, "Forbidden", "The control API is for local callers only."), false);
    }
    return send(handle_control(m_broker, req), false);
  }
  if (req.method() == http::verb::options) {
    auto res = make_response(req, http::status::no_content, "text/plain", "");
    // Methods, headers and cache time are specific to the preflight; the allowed origin itself is
    // added by send().
    if (is_loopback_origin(m_origin)) {
      res.set(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
      res.set(http::field::access_control_allow_headers, "Authorization, Content-Type, Deriv-App-ID");
      res.set(http::field::access_control_max_age, "600");
    }
    return send(std::move(res), false);
  }
  if (m_broker.refusing()) {
    return send(rest_error(req, http::status::service_unavailable, "ServiceUnavailable", "Service temporarily unavailable."), false);
  }
  // Asked after the control and preflight branches, so those requests do not meet a simulated
  // failure. A status of 401 is answered with code "Unauthorized".
  if (auto status = m_broker.take_rest_failure(path)) {
    const auto s = static_cast<http::status>(*status);
    return send(rest_error(req, s, failure_code(*status), "Simulated failure (" + std::to_string(*status) + ")."), true);
  }
  // An empty result means the handler did not take the request, so the next one is tried and the
  // final line answers 404.
  if (auto res = handle_oauth(m_broker, req)) return send(std::move(*res), true);
  if (auto res = handle_rest(m_broker, req)) return send(std::move(*res), true);
  send(rest_error(req, http::status::not_found, "NotFound", "Not found."), true);
}

// Returns true once a WebSocket session has taken the connection; on false an HTTP error has been
// sent. The request is moved from on success alone.
bool http_session::try_upgrade(http_request& req) {
  const std::string path = target_path(req.target());
  if (!path.starts_with(ws_prefix)) {
    send(rest_error(req, http::status::not_found, "NotFound", "Not found."), false);
    return false;
  }
  const std::string endpoint = path.substr(ws_prefix.size());
  if (endpoint != "public" && endpoint != "real" && endpoint != "demo") {
    send(rest_error(req, http::status::not_found, "NotFound", "Not found."), false);
    return false;
  }
  if (m_broker.refusing()) {
    send(rest_error(req, http::status::service_unavailable, "ServiceUnavailable", "Service temporarily unavailable."), false);
    return false;
  }
  socket_kind kind = socket_kind::public_feed;
  // These stay empty for the public endpoint, which needs no password.
  std::string loginid, user;
  if (endpoint != "public") {
    const auto query = parse_form(target_query(req.target()));
    auto it = query.find("otp");
    if (it == query.end() || it->second.empty()) {
      send(rest_error(req, http::status::unauthorized, "Unauthorized", "A one-time password is required."), false);
      return false;
    }
    auto rec = m_broker.take_otp(it->second);
    if (!rec) {
      send(rest_error(req, http::status::unauthorized, "Unauthorized", "The one-time password is invalid, used or expired."), false);
      return false;
    }
    const account* a = m_broker.accounts().find_account(rec->loginid);
    kind = endpoint == "real" ? socket_kind::real : socket_kind::demo;
    // An unknown account or one of the wrong type is refused: a real account at "demo" compares
    // false with true.
    if (!a || a->demo != (kind == socket_kind::demo)) {
      send(rest_error(req, http::status::unauthorized, "Unauthorized", "The one-time password is not for this endpoint."), false);
      return false;
    }
    loginid = rec->loginid;
    user = rec->user;
  }
  std::cerr << m_log << " 101" << std::endl;
  // The read deadline is lifted before the socket leaves the stream, as the connection now belongs
  // to the WebSocket session.
  m_stream.expires_never();
  auto ws = std::make_shared<ws_session>(m_broker, m_stream.release_socket(), kind, loginid, user);
  ws->run(std::move(req));
  return true;
}

void http_session::send(http_response res, bool through_faults) {
  if (is_loopback_origin(m_origin)) {
    res.set(http::field::access_control_allow_origin, m_origin);
    // The answer differs by origin, so caches must keep the variants apart.
    res.set(http::field::vary, "Origin");
  }
  auto shared = std::make_shared<http_response>(std::move(res));
  if (!through_faults) return write(shared);
  // Capturing self keeps the session alive until the broker runs or drops the delayed write.
  m_broker.deliver([self = shared_from_this(), shared] { self->write(shared); });
}

void http_session::write(std::shared_ptr<http_response> res) {
  std::cerr << m_log << " " << res->result_int() << std::endl;
  m_stream.expires_after(std::chrono::seconds(60));
  // async_write refers to the message without copying it, so the handler holds res until the write
  // completes.
  http::async_write(m_stream, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
    if (ec) return;
    if (!res->keep_alive()) {
      beast::error_code ignored;
      // Closing the sending side tells the peer that the answer is complete. No new read is
      // started, so the session ends with its last shared_ptr.
      self->m_stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
      return;
    }
    self->read_request();
  });
}

}  // namespace brokersim
