/*
 * Appends CORS headers to a header list and decides which peers and origins count as this machine.
 * The header functions only append: they check no origin and replace no earlier entry, so the
 * caller decides beforehand and calls each once per response.
 */
#include "varnel/common/cors.hpp"

#include <cctype>

namespace varnel::common {

void add_cors_origin(HeaderList& headers, std::string_view origin) {
  headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
}

void add_cors_preflight(HeaderList& headers, const CorsRules& rules) {
  headers.emplace_back("Access-Control-Allow-Methods", std::string(rules.allow_methods));
  headers.emplace_back("Access-Control-Allow-Headers", std::string(rules.allow_headers));
  headers.emplace_back("Access-Control-Max-Age", std::string(rules.max_age));
}

// The answer depends on the request's Origin, so a cache must not hand one origin's copy to
// another.
void add_vary_origin(HeaderList& headers) { headers.emplace_back("Vary", "Origin"); }

bool is_loopback(const boost::asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4().is_loopback();
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    return v6.is_loopback() ||
           (v6.is_v4_mapped() &&
            boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).is_loopback());
  }
  return false;
}

bool is_loopback_origin(std::string_view origin) {
  // The desktop application's pages come from its own scheme and call the servers directly.
  if (origin == "varnel-app://app") return true;
  std::string_view rest;
  if (origin.starts_with("http://")) {
    rest = origin.substr(7);
  } else if (origin.starts_with("https://")) {
    rest = origin.substr(8);
  } else {
    return false;
  }
  std::string_view host;
  std::string_view after;
  if (rest.starts_with("[::1]")) {
    host = "[::1]";
    after = rest.substr(5);
  } else {
    const auto colon = rest.find(':');
    host = rest.substr(0, colon);
    after = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
  }
  if (!after.empty()) {
    if (after[0] != ':' || after.size() < 2) return false;
    for (char c : after.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
  }
  // The whole host must match, so localhost.example is refused.
  if (host == "localhost" || host == "[::1]") return true;
  // 127.x.y.z written as four decimal parts
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace varnel::common
