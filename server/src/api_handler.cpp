/*
 * Carries the requests of one client connection from the HTTP session to the router and the
 * answers back. body_limit and admit decide from the header alone how much body may be read, and
 * handle then copies the request into the router's own form. The router answers through the
 * callback from on_answer, which posts to the connection's executor, where respond either starts
 * deferred work with a new callback or builds, logs and sends the response. The peer address and
 * loopback flag set in the constructor feed the access checks and the per-address limits.
 */
#include "api_handler.hpp"

#include <boost/asio/post.hpp>
#include <boost/range/iterator_range.hpp>
#include "address_key.hpp"
#include "app.hpp"
#include "country_lookup.hpp"
#include "request_log.hpp"

namespace varnel {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {
void log_line(const std::string& method, const std::string& path, unsigned status, long long micros) {
  request_log().line(method, path, status, micros);
}

std::string text_of(std::string_view v) { return std::string(v.data(), v.size()); }

// A proxy may add its own X-Forwarded-For line; together they read as one list.
std::string forwarded_for(const common::Request& req) {
  // Lines "a" and "b, c" give "a, b, c", in the order received; without the header the result is
  // empty.
  std::string out;
  for (const auto& f : boost::make_iterator_range(req.equal_range("X-Forwarded-For"))) {
    if (!out.empty()) out += ", ";
    out.append(f.value().data(), f.value().size());
  }
  return out;
}
}  // namespace

common::SessionOptions api_session_options() {
  common::SessionOptions o;
  o.header_limit = 16 * 1024;
  o.read_timeout = std::chrono::seconds(60);
  o.write_timeout = std::chrono::seconds(30);
  o.answer_header_too_large = false;
  o.linger_on_close = true;
  return o;
}

// Null means the address has no place left. The place is held in m_connection, so it lasts as long
// as the handler. It stays empty when a proxy is trusted or the peer address is unknown, and such
// connections are not counted here.
std::shared_ptr<ApiHandler> ApiHandler::open(const boost::asio::ip::tcp::socket& socket, App& app) {
  auto handler = std::make_shared<ApiHandler>(socket, app);
  // Behind a trusted proxy every connection is the proxy's; the proxy caps its callers.
  if (app.config().trust_proxy || handler->m_peer_address.empty()) return handler;
  handler->m_connection = app.gate().open_connection(address_key(handler->m_peer_address));
  return handler->m_connection ? handler : nullptr;
}

ApiHandler::ApiHandler(const boost::asio::ip::tcp::socket& socket, App& app) : m_app(app) {
  // With an error code, remote_endpoint does not throw when the client has already gone. The
  // address then stays empty and the peer does not count as loopback.
  beast::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  m_loopback = !ec && remote.address().is_loopback();
  if (!ec) m_peer_address = remote.address().to_string();
}

std::uint64_t ApiHandler::largest_body_limit() const { return m_app.router().largest_body_limit(); }

// A route whose limit is no larger than the default gets it without any access check. Above that,
// a dev route needs both dev mode and a loopback peer, an open route needs nothing, and any other
// needs a current token. A caller who fails the check is not refused here but held to the default
// limit.
std::uint64_t ApiHandler::body_limit(const common::Request& header) const {
  const std::string target = text_of(header.target());
  const auto grant = m_app.router().body_grant(text_of(header.method_string()), common::target_path(target));
  if (grant.limit <= k_default_body_limit) return grant.limit;
  // The large limit goes only to callers who may use the route; everyone else gets the small one.
  const bool may = grant.access == Access::dev
                       ? m_app.config().dev && m_loopback
                       : grant.access == Access::open ||
                             m_app.bears_current_token(text_of(header[http::field::authorization]));
  return may ? grant.limit : k_default_body_limit;
}

std::string ApiHandler::caller_key(const common::Request& header) const {
  HttpRequest in;
  in.peer_address = m_peer_address;
  in.forwarded_for = forwarded_for(header);
  return address_key(caller_address(in, m_app.config().trust_proxy));
}

// A chunked body announces no length, so it counts as large whenever the limit allows one. A
// stated length equal to the default limit does not. On success the hold is handed to the caller
// together with no response; when no place is free, a finished 503 is returned instead.
common::RequestHandler::Admission ApiHandler::admit(const common::Request& header, std::uint64_t body_limit,
                                                    std::optional<std::uint64_t> content_length) {
  // Only a body that may pass the small limit holds a large read's place.
  const bool large = body_limit > k_default_body_limit &&
                     (header.chunked() || (content_length && *content_length > k_default_body_limit));
  if (!large) return {};
  auto hold = m_app.gate().start_large_read(caller_key(header));
  if (hold) return {std::nullopt, std::move(hold)};
  common::Response res{http::status::service_unavailable, header.version()};
  res.set(http::field::server, "varnel-server");
  res.set(http::field::content_type, "application/json");
  res.set(http::field::retry_after, "1");
  res.body() = ApiError{503, "busy", "The server is busy - please try again in a moment"}.body().dump();
  // This request never reaches the router's handling, so the CORS headers and the log line have to
  // be added here.
  HttpResponse cors;
  m_app.router().add_cors(text_of(header[http::field::origin]), cors);
  for (auto& [name, value] : cors.headers) res.set(name, value);
  res.prepare_payload();
  log_line(text_of(header.method_string()), common::target_path(text_of(header.target())), 503, 0);
  return {std::move(res), nullptr};
}

// The header may be null, and then the answer goes out without CORS headers and without a log
// line.
common::Response ApiHandler::too_large(const common::Request* header) {
  common::Response res{http::status::payload_too_large, 11};
  res.set(http::field::server, "varnel-server");
  res.set(http::field::content_type, "application/json");
  res.body() = ApiError{413, "payload_too_large", "The request is too large"}.body().dump();
  // The refused body may still be arriving, and on a kept connection its bytes would be taken for
  // the next request.
  res.keep_alive(false);
  res.prepare_payload();
  if (header) {
    // The app reads the refusal only when the browser may show it to it.
    HttpResponse cors;
    m_app.router().add_cors(text_of((*header)[http::field::origin]), cors);
    for (auto& [name, value] : cors.headers) res.set(name, value);
    log_line(text_of(header->method_string()), common::target_path(text_of(header->target())), 413, 0);
  }
  return res;
}

void ApiHandler::handle(common::Request&& req, common::Reply reply) {
  const auto started = std::chrono::steady_clock::now();
  HttpRequest in;
  in.method = text_of(req.method_string());
  const std::string target = text_of(req.target());
  in.path = common::target_path(target);
  in.query_string = common::target_query(target);
  auto header = [&](http::field f) { return text_of(req[f]); };
  in.authorization = header(http::field::authorization);
  in.origin = header(http::field::origin);
  in.host = header(http::field::host);
  in.content_type = header(http::field::content_type);
  in.body = std::move(req.body());
  in.peer_is_loopback = m_loopback;
  in.peer_address = m_peer_address;
  in.forwarded_for = forwarded_for(req);
  // The request is gone by the time an answer comes, so what the response and the log line need is
  // copied out now. The start time goes along, so time spent in deferred work is counted too.
  auto answering = std::make_shared<const Answering>(Answering{
      in.method, in.path, req.version(), req.keep_alive(), req.method() == http::verb::head, started});
  m_app.router().handle_async(in, on_answer(std::move(reply), std::move(answering)));
}

HttpResponse::Finish ApiHandler::on_answer(common::Reply reply, std::shared_ptr<const Answering> answering) {
  // Posted, not run inline: the caller may be a worker thread or still inside the deferred call.
  return [this, reply = std::move(reply), answering = std::move(answering)](HttpResponse out) {
    boost::asio::post(reply.executor(), [this, reply, answering, out = std::move(out)]() mutable {
      respond(std::move(out), reply, answering);
    });
  };
}

void ApiHandler::respond(HttpResponse out, const common::Reply& reply,
                         const std::shared_ptr<const Answering>& answering) {
  // While work is deferred, the status, headers and body of out are ignored. The work gets a fresh
  // callback, so its result comes back through this method and may be deferred again.
  if (out.deferred) {
    // The answer waits on an outside call made on this connection's executor; no thread waits.
    auto work = std::move(out.deferred);
    return work(reply.executor(), on_answer(reply, answering));
  }
  common::Response res{static_cast<http::status>(out.status), answering->version};
  res.set(http::field::server, "varnel-server");
  if (!out.content_type.empty()) res.set(http::field::content_type, out.content_type);
  res.set("X-Content-Type-Options", "nosniff");
  // set replaces a field of the same name, so a header from the route wins over the ones set
  // above.
  for (auto& [name, value] : out.headers) res.set(name, value);
  res.body() = std::move(out.body);
  res.keep_alive(answering->keep_alive);
  res.prepare_payload();
  // Cleared only after prepare_payload has set the length: a HEAD answer to a 20-byte body still
  // says Content-Length 20 but sends no body.
  if (answering->head) res.body().clear();

  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                            answering->started)
                          .count();
  log_line(answering->method, answering->path, out.status, static_cast<long long>(micros));
  reply.send(std::move(res));
}

}  // namespace varnel
