#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>

#include "varnel/common/http_session.hpp"

namespace varnel::common {

// Makes the handler of one new connection (the socket tells its peer); null turns the connection
// away: it is closed at once, unread.
using MakeHandler =
    std::function<std::shared_ptr<RequestHandler>(const boost::asio::ip::tcp::socket& socket)>;

// Accepts connections and hands each, on its own strand, to an HTTP session. The constructor binds
// and listens (and throws when the port is taken), so the port is known before run().
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(boost::asio::io_context& ioc, const boost::asio::ip::tcp::endpoint& endpoint,
           MakeHandler make_handler, SessionOptions options);
  void run() { do_accept(); }
  [[nodiscard]] unsigned short port() const { return m_port; }
  void stop();

 private:
  void do_accept();
  void on_accept(boost::beast::error_code ec, boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& m_ioc;
  boost::asio::ip::tcp::acceptor m_acceptor;
  MakeHandler m_make_handler;
  SessionOptions m_options;
  unsigned short m_port = 0;
};

}  // namespace varnel::common
