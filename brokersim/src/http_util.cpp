#include "http_util.hpp"

#include <cctype>

namespace brokersim {

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

bool is_loopback(const boost::asio::ip::address& a) {
  if (a.is_v4()) return a.to_v4().is_loopback();
  if (a.is_v6()) {
    const auto v6 = a.to_v6();
    return v6.is_loopback() || (v6.is_v4_mapped() && boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).is_loopback());
  }
  return false;
}

bool is_loopback_origin(std::string_view origin) {
  // The desktop application's pages come from its own scheme and call the broker directly.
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

http_response make_response(const http_request& req, http::status status, std::string content_type,
                            std::string body) {
  http_response res{status, req.version()};
  res.set(http::field::server, "varnel-brokersim");
  res.set(http::field::content_type, content_type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

http_response json_response(const http_request& req, http::status status, const nlohmann::json& body) {
  return make_response(req, status, "application/json", body.dump());
}

http_response rest_error(const http_request& req, http::status status, const std::string& code,
                         const std::string& message) {
  const int s = static_cast<int>(status);
  return json_response(req, status,
                       {{"errors", {{{"status", s}, {"code", code}, {"message", message}}}}, {"message", message}});
}

std::optional<std::string> bearer_token(const http_request& req) {
  auto it = req.find(http::field::authorization);
  if (it == req.end()) return std::nullopt;
  std::string_view v = it->value();
  if (v.size() <= 7 || !(v.substr(0, 7) == "Bearer " || v.substr(0, 7) == "bearer ")) return std::nullopt;
  return std::string(v.substr(7));
}

}  // namespace brokersim
