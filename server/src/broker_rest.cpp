/*
 * Asks the broker for a user's account list over HTTP or HTTPS and hands back either the accounts
 * or the kind of failure. The configured address is parsed once into an endpoint, and each listing
 * then makes its own call object with its own connection. That object goes through resolve,
 * connect, TLS handshake where needed, write and read, each step starting the next from its
 * completion handler. Success, an error and the deadline all end in finish(), which lets only the
 * first result through. The handlers run on one strand, so the call's state needs no lock.
 */
#include "broker_rest.hpp"

#include <openssl/ssl.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <charconv>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "varnel/common/fail.hpp"

namespace varnel {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr std::string_view k_accounts_path = "/trading/v1/options/accounts";
// The account list is small; anything far larger is not the broker's answer.
constexpr std::uint64_t k_answer_limit = 1024 * 1024;

// The whole text must be a number: "80x" stops early, "65536" and "0" fall outside the range, and
// an empty text or a number too large for unsigned fails in from_chars.
bool valid_port(std::string_view p) {
  unsigned n = 0;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
  return ec == std::errc{} && end == p.data() + p.size() && n >= 1 && n <= 65535;
}

// One request to the broker over a plain or a TLS stream; owns itself until `done` has run.
template <class Stream>
class AccountsCall : public std::enable_shared_from_this<AccountsCall<Stream>> {
 public:
  // The trailing arguments go to the stream's constructor after the strand: the TLS context for a
  // TLS stream, nothing for a plain one. No work starts here, because shared_from_this() is usable
  // only once a shared_ptr owns the object.
  template <class... StreamArgs>
  AccountsCall(net::any_io_executor ex, const BrokerEndpoint& endpoint, std::string app_id, std::string token,
               std::chrono::milliseconds timeout, BrokerRest::AccountsDone done, StreamArgs&&... stream_args)
      : m_strand(net::make_strand(ex)),
        m_resolver(m_strand),
        m_stream(m_strand, std::forward<StreamArgs>(stream_args)...),
        m_deadline(m_strand),
        m_endpoint(endpoint),
        m_timeout(timeout),
        m_done(std::move(done)) {
    m_request.method(http::verb::get);
    m_request.target(endpoint.base_path + std::string(k_accounts_path));
    m_request.version(11);
    // The Host header leaves out the scheme's default port and puts an IPv6 address back in
    // brackets. Host "::1" with port "8080" gives "[::1]:8080", while port "443" over TLS gives
    // the host alone.
    const bool default_port = endpoint.port == (endpoint.tls ? "443" : "80");
    const bool v6 = endpoint.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + endpoint.host + "]" : endpoint.host;
    m_request.set(http::field::host, default_port ? host : host + ":" + endpoint.port);
    m_request.set(http::field::user_agent, "varnel-server");
    m_request.set(http::field::accept, "application/json");
    m_request.set(http::field::authorization, "Bearer " + token);
    m_request.set("Deriv-App-ID", app_id);
    m_request.set(http::field::connection, "close");
    // A longer body makes the read fail, so it reaches the caller as an unreachable broker and is
    // not held in memory.
    m_parser.body_limit(k_answer_limit);
  }

  // Moves onto the strand before any member is touched, as the caller may be on another thread.
  void start() {
    net::dispatch(m_strand, [self = this->shared_from_this()] { self->begin(); });
  }

 private:
  void begin() {
    // One timer covers the whole call from name resolution to the last byte read, so slow steps
    // share the limit and do not each get their own.
    m_deadline.expires_after(m_timeout);
    m_deadline.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return common::fail(ec, "broker call deadline");  // cancelled: the call finished first
      self->finish(
          std::unexpected(BrokerError{BrokerFailure::unreachable, "no answer within the time limit"}));
    });
    // Decided at compile time, since a plain stream has no TLS handle or verify calls and would
    // not compile with them.
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      // The name for SNI and for the certificate check.
      if (!SSL_set_tlsext_host_name(m_stream.native_handle(), m_endpoint.host.c_str()))
        return finish(std::unexpected(BrokerError{BrokerFailure::unreachable, "TLS set-up failed"}));
      // Both settings must precede the handshake. The chain has to be valid and the certificate
      // has to match the configured host, so a valid certificate for another name is refused
      // before the access token is written.
      m_stream.set_verify_mode(net::ssl::verify_peer);
      m_stream.set_verify_callback(net::ssl::host_name_verification(m_endpoint.host));
    }
    m_resolver.async_resolve(
        m_endpoint.host, m_endpoint.port,
        [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
          if (ec) return self->fail(ec, "resolve");
          self->connect(std::move(r));
        });
  }

  void connect(tcp::resolver::results_type results) {
    // The resolved addresses are tried in turn until one accepts. The stream gets no timeout of
    // its own here; m_deadline bounds the attempts.
    beast::get_lowest_layer(m_stream).async_connect(
        results, [self = this->shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
          if (ec) return self->fail(ec, "connect");
          if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            self->m_stream.async_handshake(net::ssl::stream_base::client, [self](beast::error_code hec) {
              if (hec) return self->fail(hec, "TLS handshake");
              self->write();
            });
          } else {
            self->write();
          }
        });
  }

  void write() {
    // The request is a member because it must stay alive until the write completes; the captured
    // pointer keeps the whole call alive with it.
    http::async_write(m_stream, m_request,
                      [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->fail(ec, "write");
                        self->read();
                      });
  }

  void read() {
    http::async_read(m_stream, m_buffer, m_parser,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->fail(ec, "read");
                       self->answer();
                     });
  }

  void answer() {
    const auto& res = m_parser.get();
    const unsigned status = res.result_int();
    // Only these two statuses blame the token. Any other status outside 200 to 299, a redirect
    // included, is reported as unreachable, and so is a 2xx answer whose body cannot be read.
    if (status == 401 || status == 403)
      return finish(
          std::unexpected(BrokerError{BrokerFailure::token_refused, "answered " + std::to_string(status)}));
    if (status < 200 || status > 299)
      return finish(
          std::unexpected(BrokerError{BrokerFailure::unreachable, "answered " + std::to_string(status)}));
    auto accounts = parse_accounts_answer(res.body());
    if (!accounts) return finish(std::unexpected(BrokerError{BrokerFailure::unreachable, accounts.error()}));
    finish(std::move(*accounts));
  }

  // The call fails with what went wrong: its caller answers the client with it.
  void fail(beast::error_code ec, const char* step) {
    finish(std::unexpected(BrokerError{BrokerFailure::unreachable, std::string(step) + ": " + ec.message()}));
  }

  // Ends the call once. If the deadline fires during a read, the timeout is reported and the
  // socket closed; the read then completes with an error, comes back here through fail() and is
  // dropped by m_finished.
  void finish(BrokerAccounts result) {
    if (m_finished) return;
    m_finished = true;
    m_deadline.cancel();
    m_resolver.cancel();
    // The outcome is already settled, so an error while closing changes nothing.
    beast::error_code ignored;
    beast::get_lowest_layer(m_stream).socket().close(ignored);
    // Moved out first, so that whatever the callback captured is released when this returns and
    // not when the last pending handler lets go of the call.
    auto done = std::move(m_done);
    done(std::move(result));
  }

  // Declared first because the resolver, the stream and the timer are constructed from it.
  net::strand<net::any_io_executor> m_strand;
  tcp::resolver m_resolver;
  Stream m_stream;
  net::steady_timer m_deadline;
  BrokerEndpoint m_endpoint;
  std::chrono::milliseconds m_timeout;
  BrokerRest::AccountsDone m_done;
  http::request<http::empty_body> m_request;
  beast::flat_buffer m_buffer;
  http::response_parser<http::string_body> m_parser;
  bool m_finished = false;
};

}  // namespace

std::expected<BrokerEndpoint, std::string> parse_broker_url(std::string_view url) {
  BrokerEndpoint e;
  if (url.starts_with("https://")) {
    e.tls = true;
    url.remove_prefix(8);
  } else if (url.starts_with("http://")) {
    url.remove_prefix(7);
  } else {
    return std::unexpected(std::string("the broker address must start with http:// or https://"));
  }
  const auto slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  if (path.find_first_of("?#") != std::string_view::npos)
    return std::unexpected(std::string("the broker address must not carry a query"));
  while (path.ends_with('/')) path.remove_suffix(1);
  e.base_path = std::string(path);
  if (authority.find('@') != std::string_view::npos)
    return std::unexpected(std::string("the broker address must not carry credentials"));
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos)
      return std::unexpected(std::string("unclosed [ in the broker address"));
    // The brackets are dropped because the resolver takes the bare address: "[::1]:8080" gives
    // host "::1" and port "8080". Anything but a colon after the bracket is refused.
    e.host = std::string(authority.substr(1, close - 1));
    const auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::unexpected(std::string("bad port in the broker address"));
      port = rest.substr(1);
    }
  } else {
    // An IPv6 address without brackets does not get through: "::1" leaves the host empty, and
    // "fe80::1" leaves ":1" as the port.
    const auto colon = authority.find(':');
    e.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (e.host.empty()) return std::unexpected(std::string("the broker address has no host"));
  // Also covers "host:" with nothing after the colon.
  if (port.empty()) port = e.tls ? "443" : "80";
  if (!valid_port(port)) return std::unexpected(std::string("bad port in the broker address"));
  e.port = std::string(port);
  return e;
}

std::expected<std::vector<BrokerAccount>, std::string> parse_accounts_answer(std::string_view body) {
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an object and
  // so takes the error below. Each key is checked with contains() before it is read, because
  // operator[] on a const value must not be given a missing key.
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("data") || !j["data"].is_array())
    return std::unexpected(std::string("the account list has no data array"));
  std::vector<BrokerAccount> out;
  for (const auto& a : j["data"]) {
    // One bad entry fails the whole list, so the caller does not get a partial one. An empty array
    // is a valid answer with no accounts.
    if (!a.is_object() || !a.contains("account_id") || !a["account_id"].is_string())
      return std::unexpected(std::string("an account without account_id"));
    BrokerAccount acc;
    acc.account_id = a["account_id"].get<std::string>();
    // A missing or different account_type counts as not virtual, and a missing currency stays
    // empty.
    acc.is_virtual = a.contains("account_type") && a["account_type"] == "demo";
    if (a.contains("currency") && a["currency"].is_string()) acc.currency = a["currency"].get<std::string>();
    out.push_back(std::move(acc));
  }
  return out;
}

BrokerRest::BrokerRest(BrokerEndpoint endpoint, std::string app_id, std::chrono::milliseconds timeout)
    : m_endpoint(std::move(endpoint)), m_app_id(std::move(app_id)), m_timeout(timeout) {
  // The context is built once and shared by the calls, so the system's trust store is not loaded
  // again for each. For plain HTTP it stays null, which is what list_accounts() goes by.
  if (m_endpoint.tls) {
    m_tls = std::make_shared<net::ssl::context>(net::ssl::context::tls_client);
    m_tls->set_default_verify_paths();
    m_tls->set_verify_mode(net::ssl::verify_peer);
    // Leaves TLS 1.2 as the oldest version accepted.
    m_tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                       net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                       net::ssl::context::no_tlsv1_1);
  }
}

// Nothing here keeps the call: the temporary pointer ends with the statement, and from then on the
// pending handlers own it. The endpoint is copied into the call and the token goes into its
// request header.
void BrokerRest::list_accounts(net::any_io_executor ex, std::string access_token, AccountsDone done) const {
  if (m_tls) {
    std::make_shared<AccountsCall<beast::ssl_stream<beast::tcp_stream>>>(
        std::move(ex), m_endpoint, m_app_id, std::move(access_token), m_timeout, std::move(done), *m_tls)
        ->start();
  } else {
    std::make_shared<AccountsCall<beast::tcp_stream>>(std::move(ex), m_endpoint, m_app_id,
                                                      std::move(access_token), m_timeout, std::move(done))
        ->start();
  }
}

}  // namespace varnel
