/*
 * Runs the simulated broker from two repeating timers: one advances each market and settles the
 * contracts its new price closes, the other writes the state to disk when something changed. The
 * constructor builds the markets and loads saved state, start() arms the timers, and stop()
 * cancels them, drops the sockets and saves a last time. Sessions are held weakly and told about
 * ticks, contracts and balances through a fresh list of the open ones. Callbacks passed to
 * deliver() can be delayed or held back by the fault switches.
 */
#include "broker.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "crypto.hpp"
#include "varnel/common/atomic_file.hpp"
#include "varnel/common/codec.hpp"
#include "varnel/common/fail.hpp"
#include "ws_session.hpp"

namespace brokersim {

namespace common = varnel::common;

namespace asio = boost::asio;
using nlohmann::json;

namespace {
std::uint64_t pick_seed(const Options& o) {
  if (o.seeded) return o.seed;
  std::uint64_t s = 0;
  // Packs the eight bytes with the first one highest: 0x12 then 0x34 gives 0x1234 after two
  // rounds.
  for (unsigned char b : random_bytes(8)) s = (s << 8) | b;
  return s;
}
}  // namespace

Broker::Broker(asio::io_context& ioc, Options opts)
    : m_ioc(ioc), m_opts(std::move(opts)), m_tick_timer(ioc), m_save_timer(ioc) {
  const auto seed = pick_seed(m_opts);
  const auto start = wall_now();
  for (const auto& info : market_list()) {
    m_markets.push_back(std::make_unique<MarketSeries>(info, seed, start, m_opts.backfill_minutes));
  }
  load();
}

Broker::~Broker() = default;

std::int64_t Broker::wall_now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t Broker::now() const { return wall_now() + m_clock_offset; }

void Broker::start() {
  m_next_tick = std::chrono::steady_clock::now();
  schedule_tick();
  schedule_save();
}

// A wait that had already completed when cancel() was called still runs its handler without an
// error, so the handlers test m_stopped as well. Held deliveries are discarded, not sent.
void Broker::stop() {
  m_stopped = true;
  m_tick_timer.cancel();
  m_save_timer.cancel();
  drop_all_sockets();
  m_stalled.clear();
  if (m_dirty) {
    if (auto r = save(); !r) std::cerr << "varnel-brokersim: " << r.error() << std::endl;
  }
}

MarketSeries* Broker::market(std::string_view code) {
  for (auto& m : m_markets) {
    if (m->info().code == code) return m.get();
  }
  return nullptr;
}

void Broker::schedule_tick() {
  if (m_stopped) return;
  // Ticks keep their period on average even when a tick runs late.
  m_next_tick += std::chrono::milliseconds(m_opts.tick_ms);
  const auto now = std::chrono::steady_clock::now();
  // A late tick is followed by quick ones until the schedule is caught up, but not without limit.
  // With a period of 1000 ms, a due time more than 5 s in the past is moved to now and the missed
  // ticks are skipped.
  if (m_next_tick < now - std::chrono::milliseconds(m_opts.tick_ms) * 5) m_next_tick = now;
  m_tick_timer.expires_at(m_next_tick);
  m_tick_timer.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return common::fail(ec, "tick timer");
    if (m_stopped) return;
    for (auto& m : m_markets) tick_market(*m, false);
    schedule_tick();
  });
}

void Broker::schedule_save() {
  if (m_stopped) return;
  m_save_timer.expires_after(std::chrono::milliseconds(500));
  m_save_timer.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return common::fail(ec, "save timer");
    if (m_stopped) return;
    // Changes made within one half-second interval share a write. A failed save leaves the flag
    // set, so the next round tries again.
    if (m_dirty) {
      if (auto r = save(); !r) std::cerr << "varnel-brokersim: " << r.error() << std::endl;
    }
    schedule_save();
  });
}

void Broker::tick_market(MarketSeries& m, bool force) {
  // Uses the real clock, so advancing now() to expire tokens does not shift tick times.
  const Tick t = m.next(wall_now(), force);
  // Holding shared pointers keeps these sessions alive and the list fixed for the whole tick, even
  // if m_sessions changes meanwhile.
  auto live = sessions();
  for (auto& s : live) s->on_tick(m, t);

  std::vector<std::pair<std::string, std::string>> touched;  // user, loginid
  for (Contract* c : m_accounts.open_contracts(m.info().code)) {
    c->current_spot = t.quote;
    c->current_spot_time = t.epoch;
    const Evaluation e = evaluate(c->terms, t.quote);
    c->profit = e.profit;
    if (e.reason != CloseReason::none) {
      settle(*c, e.reason, e.profit, t.quote);
      if (auto* a = m_accounts.find_account(c->loginid)) touched.emplace_back(a->user, a->loginid);
    }
    // Sent after settling, so on the closing tick sessions see the contract with its reason and
    // exit price.
    for (auto& s : live) s->on_contract(*c);
  }
  // Three contracts of one account closing on the same tick leave three equal pairs; sorting and
  // removing duplicates makes that one balance notice.
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (const auto& [user, loginid] : touched) notify_balance(user, loginid);
}

// The contract must still be open, as a second call would credit the account again. The credit is
// stake plus profit, not below zero: stake 10 with profit 4.50 pays 14.50, and a loss of 10 pays
// nothing.
void Broker::settle(Contract& c, CloseReason reason, double profit, double exit_spot) {
  c.reason = reason;
  c.profit = profit;
  c.exit_spot = exit_spot;
  c.sell_time = wall_now();
  c.sell_transaction = m_accounts.next_transaction_id();
  if (auto* a = m_accounts.find_account(c.loginid)) {
    a->balance = round2(a->balance + std::max(0.0, c.terms.stake + profit));
  }
  mark_dirty();
}

void Broker::notify_balance(const std::string& user, const std::string& loginid) {
  for (auto& s : sessions()) s->on_balance_change(user, loginid);
}

bool Broker::force_spike(std::string_view code) {
  auto* m = market(code);
  if (!m) return false;
  tick_market(*m, true);
  return true;
}

// Each call also clears out expired entries. Only the hash is kept, so the returned text is the
// sole copy of the password.
std::string Broker::issue_otp(const std::string& loginid, const std::string& user) {
  const auto t = now();
  std::erase_if(m_otps, [t](const auto& kv) { return kv.second.expires_at <= t; });
  std::string otp = random_token(24);
  m_otps[common::sha256_hex(otp)] = {loginid, user, t + otp_lifetime};
  return otp;
}

std::expected<OtpRecord, std::string> Broker::take_otp(std::string_view otp) {
  auto it = m_otps.find(common::sha256_hex(otp));
  if (it == m_otps.end()) return std::unexpected("unknown or used one-time password");
  OtpRecord rec = it->second;
  m_otps.erase(it);  // single use, whatever the outcome
  // The end time itself counts as expired: a password issued at 1000 works up to 1119 and fails at
  // 1120.
  if (rec.expires_at <= now()) return std::unexpected("one-time password expired");
  return rec;
}

void Broker::add_session(const std::shared_ptr<WsSession>& s) {
  std::erase_if(m_sessions, [](const auto& w) { return w.expired(); });
  m_sessions.push_back(s);
}

void Broker::remove_session(const WsSession* s) {
  std::erase_if(m_sessions, [s](const auto& w) {
    auto p = w.lock();
    return !p || p.get() == s;
  });
}

std::vector<std::shared_ptr<WsSession>> Broker::sessions() const {
  std::vector<std::shared_ptr<WsSession>> out;
  out.reserve(m_sessions.size());
  for (const auto& w : m_sessions) {
    if (auto p = w.lock(); p && p->is_open()) out.push_back(std::move(p));
  }
  return out;
}

int Broker::drop_all_sockets() {
  auto all = sessions();
  for (auto& s : all) s->drop();
  m_sessions.clear();
  return static_cast<int>(all.size());
}

// A stall takes precedence over a delay.
void Broker::deliver(std::function<void()> send) {
  if (m_faults.stalled) {
    m_stalled.push_back(std::move(send));
    return;
  }
  if (m_faults.delay_ms > 0) {
    auto timer = std::make_shared<asio::steady_timer>(m_ioc, std::chrono::milliseconds(m_faults.delay_ms));
    // The handler owns the timer; without that capture it would be destroyed on return and its
    // wait cancelled.
    timer->async_wait([timer, send = std::move(send)](const boost::system::error_code& ec) {
      if (ec) return common::fail(ec, "delivery timer");
      send();
    });
    return;
  }
  send();
}

// The flag is cleared and the list moved out first, otherwise deliver() would put each callback
// back. A delay that is still set applies to the released callbacks too.
std::size_t Broker::release_stalled() {
  m_faults.stalled = false;
  auto held = std::move(m_stalled);
  m_stalled.clear();
  for (auto& f : held) deliver(std::move(f));
  return held.size();
}

bool Broker::refusing() const { return std::chrono::steady_clock::now() < m_faults.refuse_until; }

std::optional<int> Broker::take_rest_failure(std::string_view path) {
  if (m_faults.rest_fail_count <= 0 || !path.starts_with(m_faults.rest_fail_prefix)) return std::nullopt;
  --m_faults.rest_fail_count;
  return m_faults.rest_fail_status;
}

void Broker::reset() {
  // Clearing the faults first lets the held callbacks go out at once, before the accounts are
  // reseeded.
  m_faults = FaultState{};
  release_stalled();
  m_accounts.seed();
  m_clock_offset = 0;
  mark_dirty();
  for (const auto& u : m_accounts.users()) notify_balance(u.login);
}

std::expected<void, std::string> Broker::save() {
  if (!m_opts.data_dir) {
    m_dirty = false;
    return {};
  }
  json state = {{"version", 1}, {"accounts", m_accounts.to_json()}, {"oauth", m_oauth.to_json()}};
  std::error_code ec;
  // The error code is not examined here: if the directory is missing, the write below fails and
  // reports it.
  std::filesystem::create_directories(*m_opts.data_dir, ec);
  const auto path = *m_opts.data_dir / "state.json";
  auto r = common::write_file_atomically(path, state.dump(1));
  if (!r) return std::unexpected("cannot write " + path.string() + ": " + r.error());
  m_dirty = false;
  return {};
}

void Broker::load() {
  if (!m_opts.data_dir) return;
  const auto path = *m_opts.data_dir / "state.json";
  std::ifstream in(path);
  if (!in) return;  // first start: seeded accounts
  std::stringstream buf;
  buf << in.rdbuf();
  try {
    const json state = json::parse(buf.str());
    m_accounts.from_json(state.at("accounts"));
    m_oauth.from_json(state.at("oauth"), now());
  } catch (const std::exception& e) {
    // Refuse to start rather than silently replace the saved balances with seeded ones.
    throw std::runtime_error("cannot read " + path.string() + ": " + e.what());
  }
}

}  // namespace brokersim
