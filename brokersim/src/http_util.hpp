#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "varnel/common/http_session.hpp"
#include "varnel/common/query.hpp"

namespace brokersim {

namespace common = varnel::common;

namespace http = boost::beast::http;
using common::Request;
using common::Response;

std::string html_escape(std::string_view text);

Response make_response(const Request& req, http::status status, std::string content_type, std::string body);
Response json_response(const Request& req, http::status status, const nlohmann::json& body);
// The broker's REST error form: {"errors":[{"status","code","message"}],"meta":{}}.
Response rest_error(const Request& req, http::status status, const std::string& code,
                    const std::string& message);
// Refuses the request with the broker's REST error form (see common/refusal.hpp).
[[noreturn]] void refuse_rest(http::status status, const std::string& code, const std::string& message);
// The OAuth error form (RFC 6749): {"error","error_description"}.
Response oauth_error(const Request& req, http::status status, const std::string& error,
                     const std::string& description);
// A simulated fault in the form of the endpoint it hits: OAuth paths answer the OAuth form.
Response fault_response(const Request& req, const std::string& path, http::status status,
                        const std::string& code, const std::string& message);
std::optional<std::string> bearer_token(const Request& req);

}  // namespace brokersim
