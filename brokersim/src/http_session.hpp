/*
 * Declares a connection object that owns its socket and keeps itself alive through its
 * asynchronous calls, so it has to be created with std::make_shared before run().
 */
#pragma once
#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http_util.hpp"

namespace brokersim {

class broker;

// One HTTP connection: REST, OAuth and control requests, or the upgrade to a WebSocket.
class http_session : public std::enable_shared_from_this<http_session> {
 public:
  static constexpr std::size_t max_body_bytes = 64 * 1024;

  http_session(broker& b, boost::asio::ip::tcp::socket&& socket);
  void run();

 private:
  void read_request();
  void on_request(http_request req);
  bool try_upgrade(http_request& req);
  void send(http_response res, bool through_faults);
  void write(std::shared_ptr<http_response> res);

  broker& m_broker;
  boost::beast::tcp_stream m_stream;
  // Kept across requests, since a read may take in bytes of the following one.
  boost::beast::flat_buffer m_buffer;
  // Optional so that it can be rebuilt for each request.
  std::optional<http::request_parser<http::string_body>> m_parser;
  boost::asio::ip::address m_remote;
  std::string m_origin;
  std::string m_log;
};

}  // namespace brokersim
