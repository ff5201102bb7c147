/*
 * Accepts TCP connections and starts an HttpSession for each one the handler factory agrees to
 * serve. Every finished accept starts the next, until stop closes the acceptor.
 */
#include "varnel/common/listener.hpp"

#include <boost/asio/strand.hpp>

#include "varnel/common/fail.hpp"

namespace varnel::common {

namespace net = boost::asio;

// The overloads used here throw, so an address already in use surfaces from the constructor.
Listener::Listener(net::io_context& ioc, const net::ip::tcp::endpoint& endpoint, MakeHandler make_handler,
                   SessionOptions options)
    : m_ioc(ioc), m_acceptor(ioc), m_make_handler(std::move(make_handler)), m_options(options) {
  m_acceptor.open(endpoint.protocol());
  m_acceptor.set_option(net::socket_base::reuse_address(true));
  m_acceptor.bind(endpoint);
  m_acceptor.listen(net::socket_base::max_listen_connections);
  // Asked of the socket because endpoint port 0 lets the system choose one.
  m_port = m_acceptor.local_endpoint().port();
}

void Listener::stop() {
  boost::system::error_code ec;
  m_acceptor.close(ec);
}

void Listener::do_accept() {
  // Each connection gets its own strand, so its steps never overlap even when several threads run
  // the context.
  m_acceptor.async_accept(net::make_strand(m_ioc),
                          boost::beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
}

void Listener::on_accept(boost::beast::error_code ec, net::ip::tcp::socket socket) {
  // An accept may have completed just before stop closed the acceptor, hence the second test.
  if (ec == net::error::operation_aborted || !m_acceptor.is_open()) return;  // stopped
  if (ec) {
    fail(ec, "accept");  // one refused connection (too many open files, say) does not stop the others
  } else {
    boost::system::error_code ignored;
    socket.set_option(net::ip::tcp::no_delay(true), ignored);
    // Without a handler the socket closes when this function returns.
    if (auto handler = m_make_handler(socket))
      std::make_shared<HttpSession>(std::move(socket), std::move(handler), m_options)->run();
  }
  do_accept();
}

}  // namespace varnel::common
