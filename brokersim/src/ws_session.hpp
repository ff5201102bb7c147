#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "accounts.hpp"
#include "market.hpp"

namespace brokersim {

class Broker;

enum class SocketKind { public_feed, real, demo };

struct Subscription {
  std::string id;
  std::string type;  // ticks, candles, history, balance, proposal, proposal_open_contract
  std::string key;   // the request's canonical text, for AlreadySubscribed
  std::string symbol;
  int granularity = 0;
  std::int64_t contract_id = 0;
  bool all_accounts = false;
  nlohmann::json echo_req;
  nlohmann::json req_id;  // null when the request had none
  std::string envelope;   // `"echo_req":...,"req_id":N,"subscription":{...}` ready for stream messages
};

struct ProposalQuote {
  std::string symbol;
  ContractTerms terms;
  std::string currency;
  std::int64_t created = 0;
};

// A proposal stream prices its terms anew on every tick of its market, each time under a fresh id.
// The newest id and the one before it can be bought: a buy sent just as a new price went out still
// fills. Older ids are superseded.
struct ProposalStream {
  ProposalQuote quote;
  std::string current_id;
  std::string previous_id;
};

// One WebSocket connection: reads one request per frame, answers through a write queue, and
// carries the streams that the connection subscribed to.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  static constexpr std::size_t max_message_bytes = 64 * 1024;
  static constexpr std::size_t max_queued_messages = 20000;
  static constexpr std::size_t max_proposals = 1000;

  WsSession(Broker& b, boost::asio::ip::tcp::socket&& socket, SocketKind kind, std::string loginid,
            std::string user);
  ~WsSession();

  void run(boost::beast::http::request<boost::beast::http::string_body> upgrade);
  void drop();
  bool is_open() const { return m_open; }
  std::uint64_t id() const { return m_id; }
  SocketKind kind() const { return m_kind; }
  const std::string& loginid() const { return m_loginid; }
  const std::string& user() const { return m_user; }
  nlohmann::json describe() const;

  // Answers to requests pass through the fault switches; stream messages go straight out.
  void answer(const nlohmann::json& msg);
  void push(const nlohmann::json& msg);

  const std::map<std::string, Subscription>& subscriptions() const { return m_subs; }
  const Subscription* find_by_key(const std::string& key) const;
  Subscription& add_subscription(Subscription s);
  // Ends a stream; false when none has that id.
  bool remove_subscription(const std::string& id);
  void add_proposal(const std::string& id, ProposalQuote q);
  void add_proposal_stream(const std::string& subscription_id, ProposalStream p);
  // A proposal that can still be bought (one-off, or a stream's current or previous price).
  const ProposalQuote* find_proposal(const std::string& id) const;
  void use_proposal(const std::string& id);

  void on_tick(MarketSeries& m, const Tick& t);
  void on_contract(const Contract& c);
  void on_balance_change(const std::string& user, const std::string& loginid);

 private:
  void read_next();
  void send_text(std::shared_ptr<const std::string> text);
  void write_next();
  void close_now();
  // Reports a failed read or write (common::fail) and closes.
  void close_after(boost::beast::error_code ec, const char* what);
  nlohmann::json stream_message(const Subscription& s, const char* msg_type) const;

  Broker& m_broker;
  boost::beast::websocket::stream<boost::beast::tcp_stream> m_ws;
  boost::beast::flat_buffer m_buffer;
  std::uint64_t m_id;
  SocketKind m_kind;
  std::string m_loginid;
  std::string m_user;
  bool m_open = false;
  bool m_writing = false;
  std::deque<std::shared_ptr<const std::string>> m_queue;
  std::map<std::string, Subscription> m_subs;
  std::map<std::string, ProposalQuote> m_proposals;
  std::deque<std::string> m_proposal_order;
  std::map<std::string, ProposalStream> m_proposal_streams;  // by subscription id
};

}  // namespace brokersim
