#pragma once
#include <memory>

#include <boost/asio/io_context.hpp>

#include "options.hpp"

namespace varnel::common {
class Listener;
}

namespace brokersim {

class Broker;

// The whole simulator on one io_context: markets, accounts and the listener.
class Server {
 public:
  explicit Server(Options opts);  // binds the port; throws on failure
  ~Server();
  unsigned short port() const;
  void run();   // until stop()
  void stop();  // from any thread
  boost::asio::io_context& ioc() { return m_ioc; }

 private:
  boost::asio::io_context m_ioc;
  std::unique_ptr<Broker> m_broker;
  std::shared_ptr<varnel::common::Listener> m_listener;
};

}  // namespace brokersim
