#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "form.hpp"

namespace brokersim {

namespace http = boost::beast::http;
using http_request = http::request<http::string_body>;
using http_response = http::response<http::string_body>;

std::string html_escape(std::string_view text);
bool is_loopback(const boost::asio::ip::address& a);
// http(s) origins on 127.0.0.0/8, localhost or [::1], any port.
bool is_loopback_origin(std::string_view origin);

http_response make_response(const http_request& req, http::status status, std::string content_type, std::string body);
http_response json_response(const http_request& req, http::status status, const nlohmann::json& body);
// The broker's REST error form; `message` repeats the text for clients that read it there.
http_response rest_error(const http_request& req, http::status status, const std::string& code,
                         const std::string& message);
std::optional<std::string> bearer_token(const http_request& req);

}  // namespace brokersim
