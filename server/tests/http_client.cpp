#include "http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace varnel::test {

namespace beast = boost::beast;
namespace http = beast::http;

std::string Reply::error_code() const {
  if (json.is_object() && json.contains("error") && json["error"].contains("code")) return json["error"]["code"];
  return {};
}

Reply Client::request(const std::string& method, const std::string& target, const std::string& body,
                      const std::string& token, std::vector<std::pair<std::string, std::string>> headers) const {
  boost::asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(30));
  if (!m_from.empty()) {
    stream.socket().open(boost::asio::ip::tcp::v4());
    stream.socket().bind(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address(m_from), 0));
  }
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), m_port));
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(m_port));
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
  for (auto& [k, v] : headers) {
    if (v.empty()) req.erase(k);  // an empty value leaves the header out
    else req.set(k, v);
  }
  req.body() = body;
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  if (method == "HEAD") parser.skip(true);
  http::read(stream, buffer, parser);
  auto& res = parser.get();
  Reply r;
  r.status = res.result_int();
  r.body = res.body();
  r.json = nlohmann::json::parse(r.body, nullptr, false);
  if (r.json.is_discarded()) r.json = nullptr;
  for (auto& h : res) {
    std::string name(h.name_string().data(), h.name_string().size());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers[name] = std::string(h.value().data(), h.value().size());
  }
  beast::error_code ec;
  stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  return r;
}

Reply raw_exchange(unsigned short port, const std::string& bytes, int wait_seconds) {
  boost::asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(wait_seconds));
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  boost::asio::write(stream.socket(), boost::asio::buffer(bytes));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  beast::error_code ec;
  http::read(stream, buffer, parser, ec);
  Reply r;
  if (ec) return r;  // status 0: no answer in time
  r.status = parser.get().result_int();
  r.body = parser.get().body();
  r.json = nlohmann::json::parse(r.body, nullptr, false);
  if (r.json.is_discarded()) r.json = nullptr;
  return r;
}

std::string Client::login(const std::string& email, const std::string& password) const {
  auto r = post("/api/auth/login", {{"email", email}, {"password", password}});
  EXPECT_EQ(r.status, 200u) << r.body;
  return r.json.value("token", "");
}

std::string Client::register_user(const std::string& email) const {
  auto r = post("/api/auth/register",
                {{"email", email}, {"first_name", "Test"}, {"last_name", "Trader"}, {"password", "Str0ng#pass"}});
  EXPECT_EQ(r.status, 200u) << r.body;
  return r.json.value("token", "");
}

std::string multipart_body(const std::vector<std::tuple<std::string, std::string, std::string>>& parts,
                           std::string& content_type) {
  // Each part: name, filename (empty for a plain field), data.
  const std::string boundary = "----varnelTestBoundary7MA4YWxk";
  content_type = "multipart/form-data; boundary=" + boundary;
  std::string body;
  for (const auto& [name, filename, data] : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!filename.empty()) body += "; filename=\"" + filename + "\"\r\nContent-Type: application/octet-stream";
    body += "\r\n\r\n" + data + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return body;
}

}  // namespace varnel::test
