#pragma once
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "http_util.hpp"
#include "routes.hpp"

namespace brokersim {

class Broker;

// How the simulator keeps its connections: bodies up to 64 KiB, a header above 16 KiB answered
// with 413, and no lingering after the last answer.
[[nodiscard]] common::SessionOptions broker_session_options();

// The requests of one HTTP connection: REST, OAuth and control requests, or the upgrade to a
// WebSocket.
class BrokerHttpHandler : public common::RequestHandler {
 public:
  static constexpr std::size_t max_body_bytes = 64 * 1024;

  BrokerHttpHandler(Broker& b, const boost::asio::ip::tcp::socket& socket);

  [[nodiscard]] std::uint64_t largest_body_limit() const override { return max_body_bytes; }
  [[nodiscard]] std::uint64_t body_limit(const Request&) const override { return max_body_bytes; }
  [[nodiscard]] Response too_large(const Request* header) override;
  void handle(Request&& req, common::Reply reply) override;

 private:
  [[nodiscard]] Response route(const Request& req, const std::string& path);
  void upgrade(Request&& req, const common::Reply& reply);
  void send(const common::Reply& reply, Response res, bool through_faults);
  void add_cors(Response& res) const;

  Broker& m_broker;
  boost::asio::ip::address m_remote;
  std::string m_origin;
  std::string m_log;
};

}  // namespace brokersim
