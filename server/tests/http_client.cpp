/*
 * Sends the tests' HTTP calls and builds multipart form bodies. The sign-in helpers go through
 * post() to request(), which adds the session token and source address before the shared test
 * client does the exchange.
 */
#include "http_client.hpp"

#include <gtest/gtest.h>

namespace varnel::test {

Reply Client::request(const std::string& method, const std::string& target, const std::string& body,
                      const std::string& token,
                      std::vector<std::pair<std::string, std::string>> headers) const {
  // An empty token sends no Authorization header, which is how a test calls anonymously. The list
  // is the method's own copy, so the caller's headers stay unchanged.
  if (!token.empty()) headers.insert(headers.begin(), {"Authorization", "Bearer " + token});
  common::testing::HttpOptions options;
  options.from_address = m_from;
  return common::testing::http_request(m_port, method, target, body, headers, options);
}

std::string Client::login(const std::string& email, const std::string& password) const {
  auto r = post("/api/auth/login", {{"email", email}, {"password", password}});
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
  // in a function returning a string.
  EXPECT_EQ(r.status, 200u) << r.body;
  return r.json.value("token", "");
}

std::string Client::register_user(const std::string& email) const {
  auto r =
      post("/api/auth/register",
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
    // A file name makes the part a file. Neither header line ends itself here; the CRLF pair added
    // next does that and opens the data.
    if (!filename.empty())
      body += "; filename=\"" + filename + "\"\r\nContent-Type: application/octet-stream";
    body += "\r\n\r\n" + data + "\r\n";
  }
  // The two extra dashes mark the end of the form.
  body += "--" + boundary + "--\r\n";
  return body;
}

}  // namespace varnel::test
