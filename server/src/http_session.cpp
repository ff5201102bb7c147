/*
 * Serves HTTP requests on one connection as a loop of asynchronous steps: read the header, check
 * the size limit, read the body, hand the request to the router, write the answer, then read again
 * or close. Each step passes shared_from_this() to the next, which keeps the session alive while
 * work is pending. m_reply carries request details across the wait for the handler; one is enough
 * because the next read starts only after the write has finished. Bodies over the limit skip the
 * handlers and go straight to the write.
 */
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
// After refusing a body, what the client still sends is read and thrown away for a short while,
// so that closing does not reset the connection before the client has read the refusal.
constexpr std::size_t k_linger_bytes = 1024 * 1024;
constexpr auto k_linger_time = std::chrono::seconds(2);

void log_line(const std::string& method, const std::string& path, unsigned status, long long micros) {
  std::fprintf(stderr, "%s %s %u %lldus\n", method.c_str(), path.c_str(), status, micros);
}
}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket&& socket, App& app)
    : m_stream(std::move(socket)), m_app(app) {
  // With an error_code, a peer that has already gone does not make the constructor throw; it
  // counts as not loopback and its address stays empty.
  beast::error_code ec;
  const auto remote = m_stream.socket().remote_endpoint(ec);
  m_loopback = !ec && remote.address().is_loopback();
  if (!ec) m_peer_address = remote.address().to_string();
}

// Separate from the constructor because shared_from_this() needs a shared_ptr that already owns
// the session.
void HttpSession::run() {
  boost::asio::dispatch(m_stream.get_executor(), beast::bind_front_handler(&HttpSession::do_read, shared_from_this()));
}

void HttpSession::do_read() {
  // A parser reads a single message, so each request gets a new one; m_buffer is kept, as it may
  // already hold the start of the next request.
  m_parser.emplace();
  // The route is not known before the header is read, so the router's largest limit applies until
  // on_header sets the one for this path.
  m_parser->body_limit(m_app.router().largest_body_limit());
  m_parser->header_limit(16 * 1024);
  // One deadline covers header and body together, since on_header does not renew it.
  m_stream.expires_after(std::chrono::seconds(60));
  http::async_read_header(m_stream, m_buffer, *m_parser,
                          beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
}

void HttpSession::on_header(beast::error_code ec, std::size_t) {
  if (ec == http::error::end_of_stream) return do_close();
  // Beast compares a declared length with the limit while it parses the header, so a length above
  // even the largest limit ends up here.
  if (ec == http::error::body_limit) return refuse_too_large();
  if (ec) return do_close();
  const auto& req = m_parser->get();
  const auto method = req.method_string();
  const auto target = req.target();
  // Without a "?" find gives npos and substr keeps the whole target; "/a?b=1" gives "/a".
  const std::string_view path = std::string_view(target.data(), target.size()).substr(0, target.find('?'));
  const auto limit = m_app.router().body_limit(std::string_view(method.data(), method.size()), path);
  // A declared length above the limit is refused before a byte of the body is read.
  if (const auto length = m_parser->content_length(); length && *length > limit) return refuse_too_large();
  m_parser->body_limit(limit);  // a chunked body is stopped when it grows past the limit
  http::async_read(m_stream, m_buffer, *m_parser, beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
}

void HttpSession::refuse_too_large() {
  http::response<http::string_body> res{http::status::payload_too_large, 11};
  res.set(http::field::server, "varnel-server");
  res.set(http::field::content_type, "application/json");
  res.body() = ApiError{413, "payload_too_large", "The request is too large"}.body().dump();
  // The unread body is still on its way and would be taken for the next request if the connection
  // stayed open.
  res.keep_alive(false);
  res.prepare_payload();
  if (m_parser && m_parser->is_header_done()) {
    const auto& req = m_parser->get();
    // The app reads the refusal only when the browser may show it to it.
    HttpResponse cors;
    const auto origin = req[http::field::origin];
    m_app.router().add_cors(std::string(origin.data(), origin.size()), cors);
    for (auto& [name, value] : cors.headers) res.set(name, value);
    const auto method = req.method_string();
    const auto target = req.target();
    const std::string_view t(target.data(), target.size());
    log_line(std::string(method.data(), method.size()), std::string(t.substr(0, t.find('?'))), 413, 0);
  }
  send(std::move(res), true);
}

void HttpSession::on_read(beast::error_code ec, std::size_t) {
  if (ec == http::error::end_of_stream) return do_close();
  if (ec == http::error::body_limit) return refuse_too_large();
  if (ec) return do_close();

  // Taken once the body has arrived, so the logged time leaves out the client's upload.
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
  in.host = header(http::field::host);
  in.content_type = header(http::field::content_type);
  // Moved to spare a copy; the fields read from req below are not touched by it.
  in.body = std::move(req.body());
  in.peer_is_loopback = m_loopback;
  in.peer_address = m_peer_address;
  // A proxy may add its own X-Forwarded-For line; together they read as one list.
  for (const auto& f : boost::make_iterator_range(req.equal_range("X-Forwarded-For"))) {
    // Lines "a" and "b, c" become "a, b, c", in the order received.
    if (!in.forwarded_for.empty()) in.forwarded_for += ", ";
    in.forwarded_for.append(f.value().data(), f.value().size());
  }

  // The local request is gone by the time respond runs, so what the answer needs is copied into
  // the session first.
  m_reply = Reply{in.method, in.path, req.version(), req.keep_alive(), req.method() == http::verb::head, started};
  m_app.router().handle_async(in, on_answer());
}

// The captured shared_ptr keeps the session alive while an answer is pending, when no read or
// write holds it.
HttpResponse::Finish HttpSession::on_answer() {
  // Posted, not run inline: the caller may be a worker thread or still inside the deferred call.
  return [self = shared_from_this()](HttpResponse out) {
    boost::asio::post(self->m_stream.get_executor(),
                      [self, out = std::move(out)]() mutable { self->respond(std::move(out)); });
  };
}

void HttpSession::respond(HttpResponse out) {
  if (out.deferred) {
    // The answer waits on an outside call made on this io_context; no thread waits meanwhile.
    auto work = std::move(out.deferred);
    // The completion leads back into respond, so a deferred call may itself end in another
    // deferred answer; only the final one is logged and sent.
    return work(m_stream.get_executor(), on_answer());
  }
  http::response<http::string_body> res{static_cast<http::status>(out.status), m_reply.version};
  res.set(http::field::server, "varnel-server");
  if (!out.content_type.empty()) res.set(http::field::content_type, out.content_type);
  res.set("X-Content-Type-Options", "nosniff");
  // set replaces a field of the same name, so a handler's header wins over the ones set above.
  for (auto& [name, value] : out.headers) res.set(name, value);
  res.body() = std::move(out.body);
  res.keep_alive(m_reply.keep_alive);
  res.prepare_payload();
  // Cleared only after prepare_payload, so a HEAD answer announces the length of the full body:
  // 120 bytes give Content-Length 120 and nothing after the header.
  if (m_reply.head) res.body().clear();

  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_reply.started).count();
  log_line(m_reply.method, m_reply.path, out.status, static_cast<long long>(micros));
  // Read before res is moved away.
  const bool close = !res.keep_alive();
  send(std::move(res), close);
}

void HttpSession::send(http::response<http::string_body>&& res, bool close) {
  auto sp = std::make_shared<http::response<http::string_body>>(std::move(res));
  // async_write only refers to the message, so it has to live until on_write releases it.
  m_pending = sp;
  // A fresh deadline, as the time spent in the handler has been running against the one set for
  // reading.
  m_stream.expires_after(std::chrono::seconds(30));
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
  // Ends only the sending side: the client sees the end of the answer while its remaining bytes
  // can still be read.
  m_stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
  if (ec) return;
  m_discarded = 0;
  // Set once for the whole linger; linger does not renew it, so a slow sender cannot stretch the
  // wait.
  m_stream.expires_after(k_linger_time);
  m_stream.async_read_some(boost::asio::buffer(m_discard),
                           beast::bind_front_handler(&HttpSession::linger, shared_from_this()));
}

void HttpSession::linger(beast::error_code ec, std::size_t bytes) {
  m_discarded += bytes;
  // Full reads of 16 KiB reach the 1 MiB limit after 64 rounds.
  if (ec || m_discarded >= k_linger_bytes) return;  // the socket closes with the session
  m_stream.async_read_some(boost::asio::buffer(m_discard),
                           beast::bind_front_handler(&HttpSession::linger, shared_from_this()));
}

}  // namespace varnel
