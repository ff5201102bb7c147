#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brokersim {

struct MarketInfo {
  std::string code;
  bool spikes_up;          // Boom spikes up and drifts down; Crash the reverse
  int avg;                 // average ticks between two spikes
  double base_price;       // level the price is pulled back towards
  double commission_rate;  // commission in money = rate x stake x multiplier
  std::vector<int> multipliers;
};

const std::vector<MarketInfo>& market_list();
const MarketInfo* find_market(std::string_view code);

struct Tick {
  std::int64_t epoch = 0;
  double quote = 0;
};

struct Candle {
  std::int64_t epoch = 0;  // open time
  double open = 0, high = 0, low = 0, close = 0;
};

bool valid_granularity(std::int64_t seconds);
double round_quote(double price);  // 3 decimals, the markets' pip size

// The price process of one market: slow drift against the spike direction, rare spikes.
class PriceGenerator {
 public:
  PriceGenerator(const MarketInfo& info, std::uint64_t seed);
  // Next quote; `force_spike` makes this tick a spike whatever the dice say.
  double step(bool force_spike, bool* spiked = nullptr);
  double price() const { return m_price; }
  // Sixty ticks at once, as one one-minute bar: for the long history generated at start-up.
  Candle minute(std::int64_t open_time);

 private:
  const MarketInfo* m_info;
  double unit();   // uniform in [0, 1)
  double noise();  // mean 0, variance 1 (triangular: cheap, and start-up generates millions)

  std::mt19937_64 m_rng;
  double m_price;
};

// One market's ticks: a generated history before start-up, then the live ticks, kept as one-minute
// bars so candles of any valid granularity agree with the ticks that were streamed.
class MarketSeries {
 public:
  MarketSeries(const MarketInfo& info, std::uint64_t seed, std::int64_t now, int backfill_minutes);

  const MarketInfo& info() const { return *m_info; }
  Tick next(std::int64_t epoch, bool force_spike, bool* spiked = nullptr);
  Tick latest() const { return m_latest; }
  // Up to `count` candles, oldest first; the last one is the forming candle when `end` is none.
  std::vector<Candle> candles(int granularity, std::size_t count, std::optional<std::int64_t> end) const;
  // The candle that holds the latest tick.
  Candle forming(int granularity);
  std::vector<Tick> recent_ticks(std::size_t count, std::optional<std::int64_t> end) const;

 private:
  void record(Tick t);
  void add_to_minutes(Tick t);
  Candle aggregate(int granularity, std::int64_t open_time) const;

  const MarketInfo* m_info;
  PriceGenerator m_gen;
  Tick m_latest;
  std::deque<Candle> m_minutes;
  std::deque<Tick> m_ticks;
  std::map<int, Candle> m_forming;
};

}  // namespace brokersim
