/*
 * Binds a loopback port in the constructor, then start() begins a chain of accepts in which each
 * handler queues the next, until stop() closes the acceptor.
 */
#include "listener.hpp"

#include <iostream>
#include <memory>

#include "broker.hpp"
#include "http_session.hpp"

namespace brokersim {

namespace asio = boost::asio;
using asio::ip::tcp;

listener::listener(asio::io_context& ioc, broker& b, unsigned short port) : m_ioc(ioc), m_broker(b), m_acceptor(ioc) {
  // Port 0 lets the system choose a port, which port() then reports.
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  m_acceptor.open(ep.protocol());
  m_acceptor.set_option(asio::socket_base::reuse_address(true));
  m_acceptor.bind(ep);  // throws when the port is taken
  m_acceptor.listen(asio::socket_base::max_listen_connections);
}

unsigned short listener::port() const { return m_acceptor.local_endpoint().port(); }

void listener::start() { accept_next(); }

void listener::stop() {
  boost::system::error_code ec;
  m_acceptor.close(ec);
}

void listener::accept_next() {
  // The handler captures this, so the listener must outlive the pending accept.
  m_acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    // A closed acceptor ends the chain; other errors skip one connection.
    if (ec == asio::error::operation_aborted || !m_acceptor.is_open()) return;
    if (!ec) {
      boost::system::error_code nodelay;
      socket.set_option(tcp::no_delay(true), nodelay);
      std::make_shared<http_session>(m_broker, std::move(socket))->run();
    }
    accept_next();
  });
}

}  // namespace brokersim
