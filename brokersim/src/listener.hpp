#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace brokersim {

class broker;

// Accepts connections on 127.0.0.1 and hands each to an HTTP session.
class listener {
 public:
  listener(boost::asio::io_context& ioc, broker& b, unsigned short port);
  unsigned short port() const;
  void start();
  void stop();

 private:
  void accept_next();

  boost::asio::io_context& m_ioc;
  broker& m_broker;
  boost::asio::ip::tcp::acceptor m_acceptor;
};

}  // namespace brokersim
