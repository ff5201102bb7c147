#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnel {

// A request as the handlers see it, independent of the HTTP library.
struct HttpRequest {
  std::string method;
  std::string path;          // without the query
  std::string query_string;  // after "?", still encoded
  std::string authorization;
  std::string origin;
  std::string host;          // the Host header as sent
  std::string peer_address;  // the TCP peer's IP address, as text (per-address limits, country)
  std::string content_type;
  std::string body;
  bool peer_is_loopback = false;
  std::string forwarded_for;  // the X-Forwarded-For header as received (empty when absent)
};

struct HttpResponse {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set by a handler whose answer waits on an outside call: the session runs it with its executor
  // and a completion that sends the final response, so no I/O thread waits meanwhile.
  using Finish = std::function<void(HttpResponse)>;
  std::function<void(boost::asio::any_io_executor, Finish)> deferred;
};

[[nodiscard]] HttpResponse json_response(const nlohmann::json& body, unsigned status = 200);

}  // namespace varnel
