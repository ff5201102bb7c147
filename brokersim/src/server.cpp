#include "server.hpp"

#include <boost/asio/post.hpp>

#include "broker.hpp"
#include "listener.hpp"

namespace brokersim {

server::server(options opts) {
  const unsigned short port = opts.port;
  m_broker = std::make_unique<broker>(m_ioc, std::move(opts));
  m_listener = std::make_unique<listener>(m_ioc, *m_broker, port);
  m_broker->set_port(m_listener->port());
  m_broker->start();
  m_listener->start();
}

server::~server() {
  // Sessions still queued on the context refer to the broker: destroy them first.
  m_ioc.stop();
  m_ioc.restart();
  m_listener.reset();
}

unsigned short server::port() const { return m_broker->port(); }

void server::run() { m_ioc.run(); }

void server::stop() {
  boost::asio::post(m_ioc, [this] {
    m_listener->stop();
    m_broker->stop();
    m_ioc.stop();
  });
}

}  // namespace brokersim
