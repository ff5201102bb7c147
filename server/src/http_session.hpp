#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "http_types.hpp"

namespace varnel {

class App;

// One client connection: reads requests one after another (keep-alive), answers each through the
// router and logs one line per request. The header comes first so that a body above its route's
// limit is refused before it is read.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket&& socket, App& app);
  void run();

 private:
  // What the answer to the request being served needs once its response is ready.
  struct Reply {
    std::string method, path;
    unsigned version = 11;
    bool keep_alive = true, head = false;
    std::chrono::steady_clock::time_point started;
  };
  void do_read();
  void on_header(boost::beast::error_code ec, std::size_t bytes);
  void on_read(boost::beast::error_code ec, std::size_t bytes);
  void refuse_too_large();
  // Takes an answer from any thread (a hashing worker, a broker call) back to this session's strand.
  [[nodiscard]] HttpResponse::Finish on_answer();
  void respond(HttpResponse out);
  void send(boost::beast::http::response<boost::beast::http::string_body>&& res, bool close);
  void on_write(bool close, boost::beast::error_code ec, std::size_t bytes);
  void do_close();
  void linger(boost::beast::error_code ec, std::size_t bytes);

  boost::beast::tcp_stream m_stream;
  boost::beast::flat_buffer m_buffer;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
  std::shared_ptr<void> m_pending;
  App& m_app;
  bool m_loopback = false;
  std::string m_peer_address;
  Reply m_reply;  // one request at a time: the next is read once this answer is written
  std::array<char, 16 * 1024> m_discard{};
  std::size_t m_discarded = 0;
};

}  // namespace varnel
