#include "http_session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/range/iterator_range.hpp>
#include <chrono>
#include <cstdio>

#include "app.hpp"

namespace varnel {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {
// Review photos are the largest bodies; everything else is small JSON.
constexpr std::uint64_t k_body_limit = 8 * 1024 * 1024;

void log_line(const std::string& method, const std::string& path, unsigned status, long long micros) {
  std::fprintf(stderr, "%s %s %u %lldus\n", method.c_str(), path.c_str(), status, micros);
}
}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket&& socket, App& app)
    : m_stream(std::move(socket)), m_app(app) {
  beast::error_code ec;
  const auto remote = m_stream.socket().remote_endpoint(ec);
  m_loopback = !ec && remote.address().is_loopback();
  if (!ec) m_peer_address = remote.address().to_string();
}

void HttpSession::run() {
  boost::asio::dispatch(m_stream.get_executor(), beast::bind_front_handler(&HttpSession::do_read, shared_from_this()));
}

void HttpSession::do_read() {
  m_parser.emplace();
  m_parser->body_limit(k_body_limit);
  m_parser->header_limit(16 * 1024);
  m_stream.expires_after(std::chrono::seconds(60));
  http::async_read(m_stream, m_buffer, *m_parser, beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
}

void HttpSession::on_read(beast::error_code ec, std::size_t) {
  if (ec == http::error::end_of_stream) return do_close();
  if (ec == http::error::body_limit) {
    http::response<http::string_body> res{http::status::payload_too_large, 11};
    res.set(http::field::content_type, "application/json");
    res.body() = ApiError{413, "payload_too_large", "The request is too large"}.body().dump();
    res.prepare_payload();
    return send(std::move(res), true);
  }
  if (ec) return do_close();

  const auto started = std::chrono::steady_clock::now();
  auto& req = m_parser->get();
  HttpRequest in;
  const auto method = req.method_string();
  in.method = std::string(method.data(), method.size());
  const auto target_bsv = req.target();
  const std::string_view target(target_bsv.data(), target_bsv.size());
  const auto q = target.find('?');
  in.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) in.query_string = std::string(target.substr(q + 1));
  auto header = [&](http::field f) {
    const auto v = req[f];
    return std::string(v.data(), v.size());
  };
  in.authorization = header(http::field::authorization);
  in.origin = header(http::field::origin);
  in.content_type = header(http::field::content_type);
  in.body = std::move(req.body());
  in.peer_is_loopback = m_loopback;
  in.peer_address = m_peer_address;
  // A proxy may add its own X-Forwarded-For line; together they read as one list.
  for (const auto& f : boost::make_iterator_range(req.equal_range("X-Forwarded-For"))) {
    if (!in.forwarded_for.empty()) in.forwarded_for += ", ";
    in.forwarded_for.append(f.value().data(), f.value().size());
  }

  Reply reply{in.method, in.path, req.version(), req.keep_alive(), req.method() == http::verb::head, started};
  HttpResponse out = m_app.router().handle(in);
  if (out.deferred) {
    auto work = std::move(out.deferred);
    // The completion may run on any thread; the answer is written on this session's strand.
    work(m_stream.get_executor(), [self = shared_from_this(), reply](HttpResponse done) {
      boost::asio::post(self->m_stream.get_executor(), [self, reply, done = std::move(done)]() mutable {
        self->respond(reply, std::move(done));
      });
    });
    return;
  }
  respond(reply, std::move(out));
}

void HttpSession::respond(const Reply& reply, HttpResponse out) {
  http::response<http::string_body> res{static_cast<http::status>(out.status), reply.version};
  res.set(http::field::server, "varnel-server");
  if (!out.content_type.empty()) res.set(http::field::content_type, out.content_type);
  res.set("X-Content-Type-Options", "nosniff");
  for (auto& [name, value] : out.headers) res.set(name, value);
  res.body() = std::move(out.body);
  res.keep_alive(reply.keep_alive);
  res.prepare_payload();
  if (reply.head) res.body().clear();

  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - reply.started).count();
  log_line(reply.method, reply.path, out.status, static_cast<long long>(micros));
  const bool close = !res.keep_alive();
  send(std::move(res), close);
}

void HttpSession::send(http::response<http::string_body>&& res, bool close) {
  auto sp = std::make_shared<http::response<http::string_body>>(std::move(res));
  m_pending = sp;
  http::async_write(m_stream, *sp, beast::bind_front_handler(&HttpSession::on_write, shared_from_this(), close));
}

void HttpSession::on_write(bool close, beast::error_code ec, std::size_t) {
  m_pending.reset();
  if (ec) return do_close();
  if (close) return do_close();
  do_read();
}

void HttpSession::do_close() {
  beast::error_code ec;
  m_stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
}

}  // namespace varnel
