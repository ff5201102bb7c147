/*
 * Declares an accept loop that holds itself alive through shared_from_this, so it must be owned by
 * a std::shared_ptr before run() is called.
 */
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace varnel {

class App;

// Accepts connections on 127.0.0.1 and hands each to its own session.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(boost::asio::io_context& ioc, boost::asio::ip::tcp::endpoint endpoint, App& app);
  void run() { do_accept(); }
  // Asks the bound socket, so an endpoint given with port 0 reports the port the system chose.
  [[nodiscard]] unsigned short port() const { return m_acceptor.local_endpoint().port(); }
  void stop();

 private:
  void do_accept();
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);

  // Held by reference, as is the App: both must outlive the listener.
  boost::asio::io_context& m_ioc;
  boost::asio::ip::tcp::acceptor m_acceptor;
  App& m_app;
};

}  // namespace varnel
