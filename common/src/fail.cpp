/*
 * Writes an error to standard error as "what: message", but stays silent for cancelled operations
 * and for peers that closed or dropped the connection, which are ordinary ends of a session.
 */
#include "varnel/common/fail.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <cstdio>

namespace varnel::common {

void fail(boost::beast::error_code ec, const char* what) {
  namespace net = boost::asio;
  if (ec == net::error::operation_aborted || ec == net::error::eof || ec == net::error::connection_reset ||
      ec == net::error::broken_pipe || ec == boost::beast::http::error::end_of_stream ||
      ec == boost::beast::websocket::error::closed)
    return;
  std::fprintf(stderr, "%s: %s\n", what, ec.message().c_str());
}

}  // namespace varnel::common
