#pragma once
// The HTTP connection both servers use: requests are read one after another (keep-alive), the
// header first so that a body above its route's limit is refused before it is read, and each is
// handed to the server's RequestHandler, which answers now or later from any thread, or takes the
// connection over (a WebSocket upgrade).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace varnel::common {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Where the two servers differ in how a connection is kept; each keeps its own.
struct SessionOptions {
  std::size_t header_limit = 16 * 1024;
  std::chrono::seconds read_timeout{60};   // for one whole request
  std::chrono::seconds write_timeout{60};  // for one whole response
  // A header above its limit is answered with the handler's too-large answer (otherwise the
  // connection is closed without one).
  bool answer_header_too_large = false;
  // After the last answer of a connection, what the client still sends is read and thrown away
  // for a short while, so that closing does not reset the connection before the client has read
  // a refusal.
  bool linger_on_close = false;
};

class HttpSession;

// The answer to one request. Copyable; `send` may be called once, from any thread.
class Reply {
 public:
  explicit Reply(std::shared_ptr<HttpSession> session) : m_session(std::move(session)) {}
  void send(Response response) const;
  // The executor the session runs on (for work that waits on an outside call).
  [[nodiscard]] boost::asio::any_io_executor executor() const;
  // Takes the connection away from HTTP (for a WebSocket); nothing more is read or written.
  [[nodiscard]] boost::asio::ip::tcp::socket take_socket() const;

 private:
  std::shared_ptr<HttpSession> m_session;
};

// What a server does with the requests of one connection.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // The largest body any route takes, for reading a header before its route is known.
  [[nodiscard]] virtual std::uint64_t largest_body_limit() const = 0;
  // The body limit of the route this request header goes to.
  [[nodiscard]] virtual std::uint64_t body_limit(const Request& header) const = 0;
  // The answer to a request above a limit; `header` is null when it was not read in full.
  [[nodiscard]] virtual Response too_large(const Request* header) = 0;
  // Asked once a header is read and its declared length (none for a chunked body or none at all)
  // fits `body_limit`, before the body is read. A refusal is answered at once, the body left
  // unread (the connection then closes); a hold is kept until the body has been read or its read
  // failed (to count reads in progress).
  struct Admission {
    std::optional<Response> refusal;
    std::shared_ptr<void> hold;
  };
  [[nodiscard]] virtual Admission admit(const Request& header, std::uint64_t body_limit,
                                        std::optional<std::uint64_t> content_length) {
    static_cast<void>(header);
    static_cast<void>(body_limit);
    static_cast<void>(content_length);
    return {};
  }
  virtual void handle(Request&& request, Reply reply) = 0;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<RequestHandler> handler,
              SessionOptions options);
  void run();

 private:
  friend class Reply;
  void do_read();
  void on_header(boost::beast::error_code ec, std::size_t bytes);
  void on_read(boost::beast::error_code ec, std::size_t bytes);
  void refuse_too_large();
  void refuse(Response&& response);
  void write(Response&& response);
  void on_write(bool close, boost::beast::error_code ec, std::size_t bytes);
  void do_close();
  void on_linger(boost::beast::error_code ec, std::size_t bytes);

  boost::beast::tcp_stream m_stream;
  boost::beast::flat_buffer m_buffer;
  std::optional<http::request_parser<http::string_body>> m_parser;
  std::shared_ptr<RequestHandler> m_handler;
  SessionOptions m_options;
  std::shared_ptr<Response> m_pending;
  std::shared_ptr<void> m_body_hold;  // the handler's hold while a body is read
  std::array<char, 16 * 1024> m_discard{};
  std::size_t m_discarded = 0;
};

}  // namespace varnel::common
