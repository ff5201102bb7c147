/*
 * Ties the broker and a loopback listener to one io_context: the constructor wires them up, run
 * processes their work and stop ends it.
 */
#include "server.hpp"

#include <boost/asio/post.hpp>

#include "broker.hpp"
#include "http_handler.hpp"
#include "varnel/common/listener.hpp"

namespace brokersim {

Server::Server(Options opts) {
  const unsigned short port = opts.port;
  m_broker = std::make_unique<Broker>(m_ioc, std::move(opts));
  Broker& b = *m_broker;
  m_listener = std::make_shared<common::Listener>(
      m_ioc, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port),
      [&b](const boost::asio::ip::tcp::socket& socket) {
        return std::make_shared<BrokerHttpHandler>(b, socket);
      },
      broker_session_options());
  // With port 0 the system picks the port, so the broker is told the listener's actual one, before
  // any request can need it for a URL.
  m_broker->set_port(m_listener->port());
  m_broker->start();
  m_listener->run();
}

Server::~Server() {
  // Sessions still queued on the context refer to the broker: destroy them first.
  m_ioc.stop();
  m_ioc.restart();
  m_listener.reset();
}

unsigned short Server::port() const { return m_broker->port(); }

void Server::run() { m_ioc.run(); }

void Server::stop() {
  // Posting makes the shutdown happen inside run, on its thread.
  boost::asio::post(m_ioc, [this] {
    m_listener->stop();
    m_broker->stop();
    m_ioc.stop();
  });
}

}  // namespace brokersim
