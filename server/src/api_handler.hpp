#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "http_types.hpp"
#include "traffic_gate.hpp"
#include "varnel/common/http_session.hpp"

namespace varnel {

class App;

// How the server keeps its connections: a header above 16 KiB closes the connection, and after a
// connection's last answer what the client still sends is read and thrown away for a short while.
[[nodiscard]] common::SessionOptions api_session_options();

// The requests of one client connection: each goes through the router and is logged in one line.
// A body above the small default limit is read only for a request that may have it: a token of
// ours (signature and expiry, no database) on a route that takes one, and while the server and the
// caller's address have a large read to spare.
class ApiHandler : public common::RequestHandler {
 public:
  // The handler of a new connection, or null when its address already holds its most connections.
  [[nodiscard]] static std::shared_ptr<ApiHandler> open(const boost::asio::ip::tcp::socket& socket, App& app);
  ApiHandler(const boost::asio::ip::tcp::socket& socket, App& app);

  [[nodiscard]] std::uint64_t largest_body_limit() const override;
  [[nodiscard]] std::uint64_t body_limit(const common::Request& header) const override;
  [[nodiscard]] common::Response too_large(const common::Request* header) override;
  [[nodiscard]] Admission admit(const common::Request& header, std::uint64_t body_limit,
                                std::optional<std::uint64_t> content_length) override;
  void handle(common::Request&& request, common::Reply reply) override;

 private:
  // What the answer to the request being served needs once its response is ready.
  struct Answering {
    std::string method, path;
    unsigned version = 11;
    bool keep_alive = true, head = false;
    std::chrono::steady_clock::time_point started;
  };
  [[nodiscard]] HttpResponse::Finish on_answer(common::Reply reply,
                                               std::shared_ptr<const Answering> answering);
  void respond(HttpResponse out, const common::Reply& reply,
               const std::shared_ptr<const Answering>& answering);

  // The caller's address key for a request: the peer's, or behind a trusted proxy the forwarded one.
  [[nodiscard]] std::string caller_key(const common::Request& header) const;

  App& m_app;
  bool m_loopback = false;
  std::string m_peer_address;
  TrafficGate::Hold m_connection;  // this connection's place in its address's count
};

}  // namespace varnel
