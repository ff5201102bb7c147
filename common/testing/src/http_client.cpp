/*
 * Sends requests to a server on the loopback address and turns the answers into HttpReply values.
 * http_request does a whole exchange under one deadline, raw_exchange sends bytes as given, and
 * OpenConnection keeps its socket between calls. Each call or object has its own io_context, run
 * by the calling thread, so completion handlers run only inside these functions and may refer to
 * their local variables.
 */
#include "varnel/common/testing/http_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <stdexcept>

namespace varnel::common::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Runs the context until `done` or the deadline; closing the socket ends a stuck operation.
void run_until(net::io_context& ioc, beast::tcp_stream& stream, const bool& done,
               std::chrono::steady_clock::time_point deadline, const std::string& what) {
  // A context that ran out of work stays stopped until restarted, and the same one serves the
  // write and then the read.
  ioc.restart();
  while (!done && std::chrono::steady_clock::now() < deadline) ioc.run_one_until(deadline);
  if (done) return;
  // The handlers refer to the caller's locals. Closing the stream aborts the operation, and the
  // run below lets its handler finish before the exception destroys them.
  stream.close();
  ioc.restart();
  ioc.run();
  throw std::runtime_error("timed out: " + what);
}

// Names are lowered so that tests can look up "content-type" however the server spells it; of a
// repeated header the last value stays. The parse does not throw, and a body that is not JSON
// becomes null.
void fill(HttpReply& r, const http::response<http::string_body>& res) {
  r.status = res.result_int();
  r.body = res.body();
  r.json = nlohmann::json::parse(r.body, nullptr, false);
  if (r.json.is_discarded()) r.json = nullptr;
  for (const auto& h : res) {
    std::string name(h.name_string().data(), h.name_string().size());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers[name] = std::string(h.value().data(), h.value().size());
  }
}

}  // namespace

// Each level is checked first, because looking up a missing key in a const JSON value is not
// allowed.
std::string HttpReply::error_code() const {
  if (json.is_object() && json.contains("error") && json["error"].is_object() &&
      json["error"].contains("code"))
    return json["error"]["code"];
  return {};
}

HttpReply http_request(unsigned short port, const std::string& method, const std::string& target,
                       const std::string& body, const HeaderPairs& headers, const HttpOptions& options) {
  // One deadline for both waits: time spent writing is no longer available for reading.
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  // Binding before the connect makes the server see this client address; port 0 lets the system
  // pick a free one.
  if (!options.from_address.empty()) {
    stream.socket().open(net::ip::tcp::v4());
    stream.socket().bind(net::ip::tcp::endpoint(net::ip::make_address(options.from_address), 0));
  }
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));

  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // Applied after Host, so a caller can replace it, or remove it with an empty value.
  for (const auto& [name, value] : headers) {
    if (value.empty()) req.erase(name);
    else req.set(name, value);
  }
  req.body() = body;
  // Derives the length header from the body, so it must follow the assignment above.
  req.prepare_payload();

  bool done = false;
  beast::error_code err;
  http::async_write(stream, req, [&](beast::error_code ec, std::size_t) {
    err = ec;
    done = true;
  });
  run_until(ioc, stream, done, deadline, "request " + method + " " + target);
  if (err) throw std::runtime_error("http write: " + err.message());

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // The same 64 MiB cap as in read_reply, in place of the parser's smaller default.
  parser.body_limit(64 * 1024 * 1024);
  // An answer to HEAD may declare a length yet carries no body; without this the read would wait
  // for one.
  if (method == "HEAD") parser.skip(true);
  done = false;
  http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
    err = ec;
    done = true;
  });
  run_until(ioc, stream, done, deadline, "answer to " + method + " " + target);
  if (err) throw std::runtime_error("http read: " + err.message());
  HttpReply r;
  fill(r, parser.get());
  beast::error_code ignored;
  stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  return r;
}

HttpReply raw_exchange(unsigned short port, const std::string& bytes, int wait_seconds) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(wait_seconds));
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  net::write(stream.socket(), net::buffer(bytes));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  beast::error_code ec;
  http::read(stream, buffer, parser, ec);
  HttpReply r;
  // Any read error gives this empty reply instead of an exception.
  if (ec) return r;  // status 0: no answer in time
  fill(r, parser.get());
  return r;
}

// The buffer lives as long as the connection because a read may fetch bytes beyond one answer,
// which belong to the next.
struct OpenConnection::State {
  net::io_context ioc;
  beast::tcp_stream stream{ioc};
  beast::flat_buffer buffer;
};

OpenConnection::OpenConnection(unsigned short port, const std::string& from_address)
    : m_state(std::make_unique<State>()) {
  auto& socket = m_state->stream.socket();
  if (!from_address.empty()) {
    socket.open(net::ip::tcp::v4());
    socket.bind(net::ip::tcp::endpoint(net::ip::make_address(from_address), 0));
  }
  m_state->stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
}

OpenConnection::~OpenConnection() {
  beast::error_code ignored;
  m_state->stream.socket().close(ignored);
}

void OpenConnection::send(const std::string& bytes) {
  net::write(m_state->stream.socket(), net::buffer(bytes));
}

// The timer and the read race on one context. Whichever finishes first cancels the other, and run
// returns only when both handlers are done, so none is left holding a reference to a local
// variable.
HttpReply OpenConnection::read_reply(std::chrono::milliseconds wait) {
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  bool done = false;
  beast::error_code err;
  // On time out the read is cancelled, not the connection closed: it keeps its place.
  net::steady_timer timer(m_state->ioc, wait);
  timer.async_wait([this](beast::error_code ec) {
    // An error here means the timer was cancelled because the read had finished.
    if (!ec) m_state->stream.socket().cancel();
  });
  http::async_read(m_state->stream, m_state->buffer, parser, [&](beast::error_code ec, std::size_t) {
    err = ec;
    done = true;
    // Otherwise run would last the full wait even after a quick answer.
    timer.cancel();
  });
  m_state->ioc.restart();
  m_state->ioc.run();
  HttpReply r;
  // After an error the reply stays at status 0.
  if (!err) fill(r, parser.get());
  return r;
}

}  // namespace varnel::common::testing
