#pragma once
// Cross-origin headers. Which origins a server grants is its own rule (a configured list, or any
// loopback page); what a grant adds to an answer is the same for both.
#include <boost/asio/ip/address.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel::common {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What a granted origin may do, as sent in a preflight answer.
struct CorsRules {
  std::string_view allow_methods;
  std::string_view allow_headers;
  std::string_view max_age;
};

// Access-Control-Allow-Origin for `origin`.
void add_cors_origin(HeaderList& headers, std::string_view origin);
// Access-Control-Allow-Methods, -Headers and -Max-Age from the rules.
void add_cors_preflight(HeaderList& headers, const CorsRules& rules);
// "Vary: Origin": the answer depends on the Origin header.
void add_vary_origin(HeaderList& headers);

// An IPv4 or IPv6 loopback peer, also an IPv4 loopback peer mapped into IPv6.
[[nodiscard]] bool is_loopback(const boost::asio::ip::address& address);
// http(s) origins on 127.0.0.0/8, localhost or [::1], any port, and the desktop application's own
// pages (varnel-app://app).
[[nodiscard]] bool is_loopback_origin(std::string_view origin);

}  // namespace varnel::common
