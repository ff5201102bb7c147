/*
 * Simulates prices and keeps their history. PriceGenerator is a seeded random walk with rare
 * spikes, advanced by single ticks or whole minutes. MarketSeries fills its past from it and then
 * adds live ticks through next(). Ticks pass through record(), which updates the latest tick, the
 * tick queue, the minute bars and the forming candles together. Larger candles are assembled from
 * the minute bars.
 */
#include "market.hpp"

#include <algorithm>
#include <cmath>

namespace brokersim {
namespace {
constexpr std::size_t max_minutes = 30000;  // about three weeks of one-minute bars
constexpr std::size_t max_ticks = 5000;
constexpr double spike_fraction = 0.004;  // mean spike size relative to the price

// Mixes the market code into the seed, so markets sharing one seed get different sequences. The
// cast keeps the result the same whether char is signed or not.
std::uint64_t mix(std::uint64_t seed, std::string_view code) {
  std::uint64_t h = 1469598103934665603ULL ^ seed;
  for (char c : code) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return h;
}
}  // namespace

const std::vector<MarketInfo>& market_list() {
  static const std::vector<MarketInfo> all = {
      {"BOOM300N", true, 300, 3200.0, 0.0013, {1, 2, 3, 4, 5}},
      {"BOOM500", true, 500, 5200.0, 0.000065, {100, 200, 300, 400}},
      {"BOOM1000", true, 1000, 11800.0, 0.00005, {100, 200, 300, 400}},
      {"CRASH300N", false, 300, 2900.0, 0.0013, {1, 2, 3, 4, 5}},
      {"CRASH500", false, 500, 4700.0, 0.000065, {100, 200, 300, 400}},
      {"CRASH1000", false, 1000, 7600.0, 0.00005, {100, 200, 300, 400}},
  };
  return all;
}

// The returned pointer refers to the static list and stays valid; an unknown code gives null.
const MarketInfo* find_market(std::string_view code) {
  for (const auto& m : market_list()) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

// The accepted sizes are whole multiples of 60 seconds, which building candles from minute bars
// requires.
bool valid_granularity(std::int64_t s) {
  static constexpr std::int64_t allowed[] = {60,   120,  180,  300,   600,   900,
                                             1800, 3600, 7200, 14400, 28800, 86400};
  return std::find(std::begin(allowed), std::end(allowed), s) != std::end(allowed);
}

// Rounds to three decimals: 3200.1236 becomes 3200.124.
double round_quote(double price) { return std::round(price * 1000.0) / 1000.0; }

PriceGenerator::PriceGenerator(const MarketInfo& info, std::uint64_t seed)
    : m_info(&info), m_rng(mix(seed, info.code)), m_price(info.base_price) {}

// Uses the top 53 bits of a draw, as many as a double holds exactly, giving a value from 0 up to
// but excluding 1.
double PriceGenerator::unit() { return static_cast<double>(m_rng() >> 11) * 0x1.0p-53; }

// Splits one draw into two uniform values. Their sum minus 1 has mean 0 and variance 1/6, so the
// factor sqrt(6) brings the variance to 1; results stay within about 2.45 of zero.
double PriceGenerator::noise() {
  const std::uint64_t r = m_rng();
  const double a = static_cast<double>(r >> 32) * 0x1.0p-32;
  const double b = static_cast<double>(r & 0xffffffffULL) * 0x1.0p-32;
  return (a + b - 1.0) * 2.449489742783178;  // sqrt(6)
}

double PriceGenerator::step(bool force_spike, bool* spiked) {
  const double direction = m_info->spikes_up ? 1.0 : -1.0;
  // The drift pays back the spikes on average; scaling it by the distance from the base level keeps
  // the price from wandering off over long runs.
  const double level = m_price / m_info->base_price;
  // Above 1 when the price has moved in the spike direction. An upward market at twice its base
  // gets pull 2 and drifts down twice as fast; a downward one at half its base drifts up twice as
  // fast.
  const double pull = m_info->spikes_up ? level : 1.0 / level;
  const double drift = spike_fraction / m_info->avg * pull;
  // A forced spike skips this random draw, so it also shifts the sequence of later prices.
  const bool spike = force_spike || unit() < 1.0 / m_info->avg;
  double change;
  if (spike) {
    // The size ranges from 0.5 to 1.5 times the mean, so a spike at 3200 moves the price by 6.4 to
    // 19.2.
    change = direction * spike_fraction * (0.5 + unit());
  } else {
    // The noise term can reach about 1.47 times the drift, so an ordinary tick may also go against
    // it.
    change = -direction * drift + drift * 0.6 * noise();
  }
  // The floor of 1 keeps the price positive, which the division by level relies on.
  m_price = round_quote(std::max(m_price * (1.0 + change), 1.0));
  if (spiked) *spiked = spike;
  return m_price;
}

// Replaces sixty calls of step() with a few draws, holding the drift at its value for the opening
// price. The bar opens at the current price and leaves its close as the next one.
Candle PriceGenerator::minute(std::int64_t open_time) {
  const double direction = m_info->spikes_up ? 1.0 : -1.0;
  const double level = m_price / m_info->base_price;
  const double pull = m_info->spikes_up ? level : 1.0 / level;
  const double drift = spike_fraction / m_info->avg * pull;
  Candle c{open_time, m_price, m_price, m_price, m_price};
  // Drift and noise of sixty ticks, then the spikes of the minute (usually none).
  const double wiggle = drift * 0.6 * std::sqrt(60.0);
  double p = m_price * (1.0 - direction * drift * 60.0 + wiggle * noise());
  c.high = std::max(c.open, p) * (1.0 + wiggle * 0.5 * unit());
  c.low = std::min(c.open, p) * (1.0 - wiggle * 0.5 * unit());
  // Number of spikes in sixty ticks: Poisson with mean 60 / avg, drawn by inverting its CDF.
  const double mean = 60.0 / m_info->avg;
  // With avg 300 the mean is 0.2 and the chance of no spike about 0.819. A draw of 0.9 exceeds
  // that, one spike raises the sum to about 0.982, and the loop stops at 1. The cap of 10 bounds
  // it.
  const double u = unit();
  int spikes = 0;
  double term = std::exp(-mean), cumulative = term;
  while (u > cumulative && spikes < 10) {
    ++spikes;
    term *= mean / spikes;
    cumulative += term;
  }
  for (int i = 0; i < spikes; ++i) {
    p *= 1.0 + direction * spike_fraction * (0.5 + unit());
    c.high = std::max(c.high, p);
    c.low = std::min(c.low, p);
  }
  m_price = round_quote(std::max(p, 1.0));
  c.close = m_price;
  // Compared with the close again, because the floor and rounding may have moved it outside the
  // range.
  c.high = round_quote(std::max(c.high, c.close));
  c.low = round_quote(std::min(c.low, c.close));
  return c;
}

MarketSeries::MarketSeries(const MarketInfo& info, std::uint64_t seed, std::int64_t now, int backfill_minutes)
    : m_info(&info), m_gen(info, seed) {
  const std::int64_t start = now - now % 60 - std::int64_t{backfill_minutes} * 60;
  // Tick by tick only for the ticks kept one by one; older history is made a minute at a time.
  std::int64_t ticks_from = now - static_cast<std::int64_t>(max_ticks);
  // Starts on a full minute so that no bar is half generated. With now 100030 and 120 backfill
  // minutes, start is 92820 and ticks begin at 94980: 36 generated bars, then 5050 ticks of which
  // the last 5000 stay.
  ticks_from = std::max(start, ticks_from - ticks_from % 60);
  for (std::int64_t m = start; m < ticks_from; m += 60) {
    m_minutes.push_back(m_gen.minute(m));
    m_latest = {m + 59, m_minutes.back().close};
  }
  for (std::int64_t e = ticks_from; e < now; ++e) record({e, m_gen.step(false)});
  // With no backfill and now on a full minute, both loops are empty; this tick gives the series a
  // latest price and a first bar.
  if (m_minutes.empty()) record({now - 1, m_gen.price()});
}

Tick MarketSeries::next(std::int64_t epoch, bool force_spike, bool* spiked) {
  // If the clock steps back, the tick reuses the latest epoch, so times do not decrease; the
  // minute bars depend on that order.
  Tick t{std::max(epoch, m_latest.epoch), m_gen.step(force_spike, spiked)};
  record(t);
  return t;
}

void MarketSeries::record(Tick t) {
  m_latest = t;
  m_ticks.push_back(t);
  if (m_ticks.size() > max_ticks) m_ticks.pop_front();
  add_to_minutes(t);
  // Updates candles that forming() has already created, so they need no rebuilding. A tick in a
  // new period restarts the candle at its quote.
  for (auto& [g, c] : m_forming) {
    const std::int64_t open_time = t.epoch - t.epoch % g;
    if (c.epoch != open_time) {
      c = {open_time, t.quote, t.quote, t.quote, t.quote};
    } else {
      c.high = std::max(c.high, t.quote);
      c.low = std::min(c.low, t.quote);
      c.close = t.quote;
    }
  }
}

void MarketSeries::add_to_minutes(Tick t) {
  const std::int64_t minute = t.epoch - t.epoch % 60;
  // Compares with the newest bar alone, which suffices because epochs do not decrease. A minute
  // without ticks leaves a gap.
  if (m_minutes.empty() || m_minutes.back().epoch != minute) {
    m_minutes.push_back({minute, t.quote, t.quote, t.quote, t.quote});
    if (m_minutes.size() > max_minutes) m_minutes.pop_front();
  } else {
    auto& c = m_minutes.back();
    c.high = std::max(c.high, t.quote);
    c.low = std::min(c.low, t.quote);
    c.close = t.quote;
  }
}

Candle MarketSeries::aggregate(int granularity, std::int64_t open_time) const {
  Candle out{open_time, 0, 0, 0, 0};
  bool any = false;
  // Walks from newest to oldest, so the first bar in range supplies the close and the last one
  // visited the open. With no bar in range the prices stay 0.
  for (auto it = m_minutes.rbegin(); it != m_minutes.rend() && it->epoch >= open_time; ++it) {
    if (it->epoch >= open_time + granularity) continue;
    if (!any) {
      out.close = it->close;
      out.high = it->high;
      out.low = it->low;
      any = true;
    }
    out.open = it->open;
    out.high = std::max(out.high, it->high);
    out.low = std::min(out.low, it->low);
  }
  return out;
}

// The first request for a size builds its candle from the minute bars, which already include the
// latest tick; from then on record() maintains it. The size must not be 0.
Candle MarketSeries::forming(int granularity) {
  auto it = m_forming.find(granularity);
  if (it == m_forming.end()) {
    const std::int64_t open_time = m_latest.epoch - m_latest.epoch % granularity;
    it = m_forming.emplace(granularity, aggregate(granularity, open_time)).first;
  }
  return it->second;
}

std::vector<Candle> MarketSeries::candles(int granularity, std::size_t count,
                                          std::optional<std::int64_t> end) const {
  std::vector<Candle> out;
  for (auto it = m_minutes.rbegin(); it != m_minutes.rend(); ++it) {
    // Compares the bar's opening time, so an end inside a minute still includes that whole minute.
    if (end && it->epoch > *end) continue;
    const std::int64_t open_time = it->epoch - it->epoch % granularity;
    if (out.empty() || out.back().epoch != open_time) {
      // Stops when one more candle would be needed, not when the last is started, so the oldest
      // still collects its remaining minutes. A count of 0 returns nothing.
      if (out.size() == count) break;
      out.push_back({open_time, it->open, it->high, it->low, it->close});
    } else {
      auto& c = out.back();
      c.open = it->open;
      c.high = std::max(c.high, it->high);
      c.low = std::min(c.low, it->low);
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<Tick> MarketSeries::recent_ticks(std::size_t count, std::optional<std::int64_t> end) const {
  std::vector<Tick> out;
  // Collects from the newest tick back to pick the last count ticks up to and including end, then
  // reverses them into time order.
  for (auto it = m_ticks.rbegin(); it != m_ticks.rend() && out.size() < count; ++it) {
    if (end && it->epoch > *end) continue;
    out.push_back(*it);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace brokersim
