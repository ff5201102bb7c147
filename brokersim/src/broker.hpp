#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "accounts.hpp"
#include "market.hpp"
#include "oauth.hpp"
#include "options.hpp"

namespace brokersim {

class WsSession;

struct OtpRecord {
  std::string loginid;
  std::string user;
  std::int64_t expires_at = 0;
};

// Switches the control API turns on to make the broker misbehave for tests.
struct FaultState {
  int delay_ms = 0;
  bool stalled = false;
  std::chrono::steady_clock::time_point refuse_until{};
  int rest_fail_status = 0;
  int rest_fail_count = 0;
  std::string rest_fail_prefix;
};

// Everything the simulated broker knows. Lives on the single io_context thread, so no locks.
class Broker {
 public:
  static constexpr std::int64_t otp_lifetime = 120;
  static constexpr double min_stake = 1.00;
  static constexpr double max_stake = 2000.00;

  Broker(boost::asio::io_context& ioc, Options opts);
  ~Broker();
  void start();
  void stop();

  boost::asio::io_context& ioc() { return m_ioc; }
  const Options& opts() const { return m_opts; }
  unsigned short port() const { return m_port; }
  void set_port(unsigned short p) { m_port = p; }

  // Epoch seconds for expiry checks (tokens, codes, OTPs); the control API can move it forward.
  std::int64_t now() const;
  std::int64_t wall_now() const;
  void advance_clock(std::int64_t seconds) { m_clock_offset += seconds; }

  MarketSeries* market(std::string_view code);
  AccountStore& accounts() { return m_accounts; }
  OAuthStore& oauth() { return m_oauth; }
  void mark_dirty() { m_dirty = true; }

  std::string issue_otp(const std::string& loginid, const std::string& user);
  std::expected<OtpRecord, std::string> take_otp(std::string_view otp);

  void add_session(const std::shared_ptr<WsSession>& s);
  void remove_session(const WsSession* s);
  std::vector<std::shared_ptr<WsSession>> sessions() const;
  int drop_all_sockets();
  std::uint64_t next_session_id() { return ++m_session_counter; }

  FaultState& faults() { return m_faults; }
  // Runs `send` now, later (delay) or on release (stall), as the fault switches say.
  void deliver(std::function<void()> send);
  std::size_t release_stalled();
  std::size_t stalled_count() const { return m_stalled.size(); }
  bool refusing() const;
  std::optional<int> take_rest_failure(std::string_view path);

  // Tells balance streams that an account of `user` changed (`loginid` empty: any of them).
  void notify_balance(const std::string& user, const std::string& loginid = {});
  void settle(Contract& c, CloseReason reason, double profit, double exit_spot);
  bool force_spike(std::string_view code);
  void reset();
  std::expected<void, std::string> save();

 private:
  void load();
  void schedule_tick();
  void schedule_save();
  void tick_market(MarketSeries& m, bool force_spike);

  boost::asio::io_context& m_ioc;
  Options m_opts;
  unsigned short m_port = 0;
  std::int64_t m_clock_offset = 0;
  std::vector<std::unique_ptr<MarketSeries>> m_markets;
  AccountStore m_accounts;
  OAuthStore m_oauth;
  std::map<std::string, OtpRecord> m_otps;  // by OTP hash
  std::vector<std::weak_ptr<WsSession>> m_sessions;
  std::uint64_t m_session_counter = 0;
  FaultState m_faults;
  std::vector<std::function<void()>> m_stalled;
  boost::asio::steady_timer m_tick_timer;
  boost::asio::steady_timer m_save_timer;
  std::chrono::steady_clock::time_point m_next_tick;
  bool m_dirty = false;
  bool m_stopped = false;
};

}  // namespace brokersim
