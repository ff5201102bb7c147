/*
 * Parses the options, starts the server and blocks in run() until SIGINT or SIGTERM stops it; bad
 * options exit with 2, an exception with 1.
 */
#include <csignal>
#include <iostream>

#include <boost/asio/signal_set.hpp>

#include "server.hpp"
#include "varnel/common/fail.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto opts = brokersim::parse_options(args);
  if (!opts) {
    std::cerr << "varnel-brokersim: " << opts.error() << "\n"
              << "usage: varnel-brokersim --port N [--data DIR] [--control] [--tick-ms MS] [--seed S]"
                 " [--oauth-client CLIENT_ID=REDIRECT_URI]..."
              << std::endl;
    return 2;
  }
  try {
    brokersim::Server srv(*opts);
    boost::asio::signal_set signals(srv.ioc(), SIGINT, SIGTERM);
    // Registered before run(), whose loop delivers the signal. The handler refers to srv, which is
    // declared first and so outlives the signal set.
    signals.async_wait([&srv](const boost::system::error_code& ec, int) {
      if (ec) return varnel::common::fail(ec, "signal wait");
      srv.stop();
    });
    std::cout << "varnel-brokersim listening on 127.0.0.1:" << srv.port() << std::endl;
    srv.run();
  } catch (const std::exception& e) {
    std::cerr << "varnel-brokersim: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
