#pragma once
#include <memory>

#include <boost/asio/io_context.hpp>

#include "options.hpp"

namespace brokersim {

class broker;
class listener;

// The whole simulator on one io_context: markets, accounts and the listener.
class server {
 public:
  explicit server(options opts);  // binds the port; throws on failure
  ~server();
  unsigned short port() const;
  void run();   // until stop()
  void stop();  // from any thread
  boost::asio::io_context& ioc() { return m_ioc; }

 private:
  boost::asio::io_context m_ioc;
  std::unique_ptr<broker> m_broker;
  std::unique_ptr<listener> m_listener;
};

}  // namespace brokersim
