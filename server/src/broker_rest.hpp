#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace varnel {

// Where the broker's REST API answers: "http://host:port" or "https://host", optionally with a
// path prefix that every call is appended to.
struct BrokerEndpoint {
  bool tls = false;
  std::string host;
  std::string port;
  std::string base_path;  // without a trailing "/"
};

[[nodiscard]] std::expected<BrokerEndpoint, std::string> parse_broker_url(std::string_view url);

// One account of the broker's account list, as the broker reports it.
struct BrokerAccount {
  std::string account_id;
  bool is_virtual = false;  // account_type "demo"
  std::string currency;
};

enum class BrokerFailure {
  unreachable,    // no connection, a timeout, a 5xx or an answer that cannot be read
  token_refused,  // the broker refused the access token (401 or 403)
};

struct BrokerError {
  BrokerFailure kind;
  std::string detail;  // for the server log; never holds the access token
};

using BrokerAccounts = std::expected<std::vector<BrokerAccount>, BrokerError>;

// Reads the body of the broker's account list ({"data":[{"account_id","account_type","currency"}]}).
[[nodiscard]] std::expected<std::vector<BrokerAccount>, std::string> parse_accounts_answer(
    std::string_view body);

// Client of the broker's REST API. Calls run asynchronously on the executor they are given (the
// server's own io_context), each bounded by the timeout, so no server thread waits on the broker.
class BrokerRest {
 public:
  BrokerRest(BrokerEndpoint endpoint, std::string app_id, std::chrono::milliseconds timeout);

  using AccountsDone = std::function<void(BrokerAccounts)>;
  // GET /trading/v1/options/accounts with the user's access token. `done` runs exactly once, on a
  // thread of the executor. The token is sent to the broker and nowhere else.
  void list_accounts(boost::asio::any_io_executor ex, std::string access_token, AccountsDone done) const;

  [[nodiscard]] const BrokerEndpoint& endpoint() const { return m_endpoint; }

 private:
  BrokerEndpoint m_endpoint;
  std::string m_app_id;
  std::chrono::milliseconds m_timeout;
  std::shared_ptr<boost::asio::ssl::context> m_tls;  // https only: system trust store, host name checked
};

}  // namespace varnel
