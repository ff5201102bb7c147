#include "api_handler.hpp"

#include <boost/asio/post.hpp>
#include <boost/range/iterator_range.hpp>
#include "app.hpp"
#include "request_log.hpp"

namespace varnel {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {
void log_line(const std::string& method, const std::string& path, unsigned status, long long micros) {
  request_log().line(method, path, status, micros);
}

std::string text_of(std::string_view v) { return std::string(v.data(), v.size()); }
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

ApiHandler::ApiHandler(const boost::asio::ip::tcp::socket& socket, App& app) : m_app(app) {
  beast::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  m_loopback = !ec && remote.address().is_loopback();
  if (!ec) m_peer_address = remote.address().to_string();
}

std::uint64_t ApiHandler::largest_body_limit() const { return m_app.router().largest_body_limit(); }

std::uint64_t ApiHandler::body_limit(const common::Request& header) const {
  const std::string target = text_of(header.target());
  return m_app.router().body_limit(text_of(header.method_string()), common::target_path(target));
}

common::Response ApiHandler::too_large(const common::Request* header) {
  common::Response res{http::status::payload_too_large, 11};
  res.set(http::field::server, "varnel-server");
  res.set(http::field::content_type, "application/json");
  res.body() = ApiError{413, "payload_too_large", "The request is too large"}.body().dump();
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
  // A proxy may add its own X-Forwarded-For line; together they read as one list.
  for (const auto& f : boost::make_iterator_range(req.equal_range("X-Forwarded-For"))) {
    if (!in.forwarded_for.empty()) in.forwarded_for += ", ";
    in.forwarded_for.append(f.value().data(), f.value().size());
  }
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
  if (out.deferred) {
    // The answer waits on an outside call made on this connection's executor; no thread waits.
    auto work = std::move(out.deferred);
    return work(reply.executor(), on_answer(reply, answering));
  }
  common::Response res{static_cast<http::status>(out.status), answering->version};
  res.set(http::field::server, "varnel-server");
  if (!out.content_type.empty()) res.set(http::field::content_type, out.content_type);
  res.set("X-Content-Type-Options", "nosniff");
  for (auto& [name, value] : out.headers) res.set(name, value);
  res.body() = std::move(out.body);
  res.keep_alive(answering->keep_alive);
  res.prepare_payload();
  if (answering->head) res.body().clear();

  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                            answering->started)
                          .count();
  log_line(answering->method, answering->path, out.status, static_cast<long long>(micros));
  reply.send(std::move(res));
}

}  // namespace varnel
