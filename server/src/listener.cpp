/*
 * Binds a TCP endpoint and turns each accepted connection into its own HttpSession. One accept is
 * pending at a time: do_accept starts it, and on_accept deals with the result and starts the next,
 * until stop() closes the acceptor.
 */
#include "listener.hpp"

#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <cstdio>

#include "http_session.hpp"

namespace varnel {

Listener::Listener(boost::asio::io_context& ioc, boost::asio::ip::tcp::endpoint endpoint, App& app)
    : m_ioc(ioc), m_acceptor(ioc), m_app(app) {
  m_acceptor.open(endpoint.protocol());
  m_acceptor.set_option(boost::asio::socket_base::reuse_address(true));
  m_acceptor.bind(endpoint);
  m_acceptor.listen(boost::asio::socket_base::max_listen_connections);
}

void Listener::stop() {
  boost::system::error_code ec;
  // Closing completes the pending accept with operation_aborted, which on_accept takes as the end
  // of the loop.
  m_acceptor.close(ec);
}

void Listener::do_accept() {
  // The new socket gets its own strand, so its handlers do not overlap when several threads run
  // the context. The shared pointer keeps the listener alive while the accept is pending.
  m_acceptor.async_accept(boost::asio::make_strand(m_ioc),
                          boost::beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
}

void Listener::on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
  if (ec == boost::asio::error::operation_aborted) return;
  if (ec) {
    std::fprintf(stderr, "accept: %s\n", ec.message().c_str());
  } else {
    socket.set_option(boost::asio::ip::tcp::no_delay(true));
    std::make_shared<HttpSession>(std::move(socket), m_app)->run();
  }
  // Reached after a failed accept too, so one bad connection does not end the loop.
  do_accept();
}

}  // namespace varnel
