/*
 * Serves one HTTP connection as a loop of asynchronous steps: read the header, check its size and
 * admission, read the body, hand the request to the handler, write the reply, then read again or
 * close. The next read starts only after the reply is written, so one request is in work at a
 * time. Each pending step and the handler's Reply hold a shared pointer to the session; when none
 * is left, the session ends and its socket closes.
 */
#include "varnel/common/http_session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include "varnel/common/fail.hpp"

namespace varnel::common {

namespace beast = boost::beast;
namespace net = boost::asio;

namespace {
// Bounds on how much, and for how long, do_close throws away what the client still sends.
constexpr std::size_t k_linger_bytes = 1024 * 1024;
constexpr auto k_linger_time = std::chrono::seconds(2);
}  // namespace

void Reply::send(Response response) const {
  // Posted, not run inline: the caller may be a worker thread or still inside the handler.
  net::post(m_session->m_stream.get_executor(),
            [session = m_session, response = std::move(response)]() mutable {
              session->write(std::move(response));
            });
}

net::any_io_executor Reply::executor() const { return m_session->m_stream.get_executor(); }

// For a handler that takes over the connection. The stream's timeout is switched off first, and
// the session has no socket afterwards, so nothing may be sent through this Reply any more.
net::ip::tcp::socket Reply::take_socket() const {
  m_session->m_stream.expires_never();
  return m_session->m_stream.release_socket();
}

HttpSession::HttpSession(net::ip::tcp::socket&& socket, std::shared_ptr<RequestHandler> handler,
                         SessionOptions options)
    : m_stream(std::move(socket)), m_handler(std::move(handler)), m_options(options) {}

// Dispatched so that the first read already runs on the stream's executor, like the later steps.
void HttpSession::run() {
  net::dispatch(m_stream.get_executor(),
                beast::bind_front_handler(&HttpSession::do_read, shared_from_this()));
}

void HttpSession::do_read() {
  // A parser serves a single message, so each request gets a new one. m_buffer stays, as it may
  // already hold the start of the next request.
  m_parser.emplace();
  // The limit for this request is unknown until its header is parsed, so the handler's largest
  // applies for now; on_header then sets the request's own.
  m_parser->body_limit(m_handler->largest_body_limit());
  m_parser->header_limit(static_cast<std::uint32_t>(m_options.header_limit));
  m_stream.expires_after(m_options.read_timeout);
  http::async_read_header(m_stream, m_buffer, *m_parser,
                          beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
}

void HttpSession::on_header(beast::error_code ec, std::size_t) {
  if (ec == http::error::end_of_stream) return do_close();
  if (ec == http::error::body_limit) return refuse_too_large();
  if (ec == http::error::header_limit && m_options.answer_header_too_large) return refuse_too_large();
  if (ec) {
    fail(ec, "read header");
    return do_close();
  }
  // From here the header is complete, so the handler can judge the request before its body is
  // read.
  const auto limit = m_handler->body_limit(m_parser->get());
  // A declared length above the limit is refused before a byte of the body is read.
  if (const auto length = m_parser->content_length(); length && *length > limit) return refuse_too_large();
  const auto declared = m_parser->content_length();
  auto admission = m_handler->admit(m_parser->get(), limit,
                                    declared ? std::optional<std::uint64_t>(*declared) : std::nullopt);
  if (admission.refusal) return refuse(std::move(*admission.refusal));
  // Kept while the body is being read; on_read gives it back whether the read succeeds or fails.
  m_body_hold = std::move(admission.hold);
  m_parser->body_limit(limit);  // a chunked body is stopped when it grows past the limit
  http::async_read(m_stream, m_buffer, *m_parser,
                   beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
}

void HttpSession::on_read(beast::error_code ec, std::size_t) {
  m_body_hold.reset();
  if (ec == http::error::end_of_stream) return do_close();
  if (ec == http::error::body_limit) return refuse_too_large();
  if (ec) {
    fail(ec, "read");
    return do_close();
  }
  m_handler->handle(m_parser->release(), Reply(shared_from_this()));
}

void HttpSession::refuse_too_large() {
  // A header that was itself too large never finished parsing, so the handler then gets a null
  // request.
  refuse(m_handler->too_large(m_parser && m_parser->is_header_done() ? &m_parser->get() : nullptr));
}

void HttpSession::refuse(Response&& response) {
  // The rest of the refused request may still be on its way and would be taken for the next one,
  // so the connection cannot be reused.
  response.keep_alive(false);
  write(std::move(response));
}

void HttpSession::write(Response&& response) {
  // Read before the move below empties the response.
  const bool close = !response.keep_alive();
  // async_write only refers to the message, so the session owns it until on_write.
  m_pending = std::make_shared<Response>(std::move(response));
  m_stream.expires_after(m_options.write_timeout);
  http::async_write(m_stream, *m_pending,
                    beast::bind_front_handler(&HttpSession::on_write, shared_from_this(), close));
}

void HttpSession::on_write(bool close, beast::error_code ec, std::size_t) {
  m_pending.reset();
  if (ec) return fail(ec, "write");
  if (close) return do_close();
  do_read();
}

void HttpSession::do_close() {
  beast::error_code ec;
  // Only the sending side closes. Closing fully with unread input can make TCP reset the
  // connection, and the client could lose the reply before reading it; on_linger therefore reads
  // on for a while.
  m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
  if (ec || !m_options.linger_on_close) return;  // the socket closes with the session
  m_discarded = 0;
  // Set once for the whole linger, not renewed by on_linger, so a slow sender cannot stretch it.
  m_stream.expires_after(k_linger_time);
  m_stream.async_read_some(net::buffer(m_discard),
                           beast::bind_front_handler(&HttpSession::on_linger, shared_from_this()));
}

void HttpSession::on_linger(beast::error_code ec, std::size_t bytes) {
  m_discarded += bytes;
  // The client closing, the linger time running out or enough thrown away: all end it quietly.
  if (ec || m_discarded >= k_linger_bytes) return;
  m_stream.async_read_some(net::buffer(m_discard),
                           beast::bind_front_handler(&HttpSession::on_linger, shared_from_this()));
}

}  // namespace varnel::common
