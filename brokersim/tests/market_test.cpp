/*
 * Checks the simulated price feed at three levels: the generator's single steps, the rule for
 * candle lengths, and the series that turns ticks into candles. Fixed seeds feed the generator
 * tests, so their statistical bounds judge a repeatable sequence. The series tests share a fixture
 * and compare candles, the forming candle and the latest tick with one another instead of with
 * stored prices.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "market.hpp"

namespace brokersim {
namespace {

TEST(PriceGenerator, SameSeedRepeatsAndOtherSeedDiffers) {
  const auto& info = *find_market("BOOM500");
  // The two generators with seed 7 must agree exactly at each step, while seed 8 has to differ
  // only once in 200, because rounded quotes may coincide by chance.
  PriceGenerator a(info, 7), b(info, 7), c(info, 8);
  bool differs = false;
  for (int i = 0; i < 200; ++i) {
    const double qa = a.step(false), qb = b.step(false), qc = c.step(false);
    ASSERT_EQ(qa, qb);
    differs = differs || qa != qc;
  }
  EXPECT_TRUE(differs);
}

TEST(PriceGenerator, EveryMarketDriftsAgainstItsSpikesAndSpikesAboutAsOftenAsItsName) {
  for (const auto& info : market_list()) {
    SCOPED_TRACE(info.code);
    PriceGenerator g(info, 1);
    // Multiplying a move by this sign lets one check serve both kinds of market: a downward spike
    // of -2.5 times -1 gives 2.5, which is above zero.
    const double direction = info.spikes_up ? 1.0 : -1.0;
    double drift = 0;
    int spikes = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
      const double before = g.price();
      bool spiked = false;
      const double after = g.step(false, &spiked);
      if (spiked) {
        ++spikes;
        EXPECT_GT((after - before) * direction, 0);
      } else {
        // Spikes stay out of this sum, since their opposite sign would hide the drift being
        // measured.
        drift += after - before;
      }
      // Exact comparison works because rounding an already rounded quote must give back the same
      // double.
      ASSERT_EQ(after, round_quote(after));  // three decimals
    }
    EXPECT_LT(drift * direction, 0);
    // An average of 500, for example, gives 200000 / 500 = 400 expected spikes, so the count must
    // lie between 320 and 480.
    const double expected = static_cast<double>(n) / info.avg;
    EXPECT_GT(spikes, expected * 0.8);
    EXPECT_LT(spikes, expected * 1.2);
    // The price stays in a sensible band around its level over a long run.
    EXPECT_GT(g.price(), info.base_price * 0.3);
    EXPECT_LT(g.price(), info.base_price * 3.0);
  }
}

TEST(PriceGenerator, ForcedSpikeMovesInTheSpikeDirection) {
  for (const char* code : {"BOOM1000", "CRASH1000"}) {
    const auto& info = *find_market(code);
    PriceGenerator g(info, 3);
    const double before = g.price();
    bool spiked = false;
    const double after = g.step(true, &spiked);
    EXPECT_TRUE(spiked);
    const double move = (after - before) / before;
    EXPECT_GE(std::fabs(move), 0.0019) << code;
    EXPECT_EQ(move > 0, info.spikes_up) << code;
  }
}

TEST(Granularity, OnlyTheBrokersCandleLengths) {
  for (std::int64_t g : {60, 120, 180, 300, 600, 900, 1800, 3600, 7200, 14400, 28800, 86400}) {
    EXPECT_TRUE(valid_granularity(g)) << g;
  }
  // 240 is a whole number of minutes and still refused, so being a multiple of 60 is not enough.
  for (std::int64_t g : {0, -60, 1, 59, 61, 240, 100000}) EXPECT_FALSE(valid_granularity(g)) << g;
}

class SeriesTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t start = 1'700'000'130;  // not on a minute boundary
  MarketSeries series{*find_market("CRASH500"), 11, start, 120};
};

TEST_F(SeriesTest, HistoryIsOneCandlePerPeriodOldestFirstAndInternallyConsistent) {
  for (int g : {60, 300, 3600}) {
    SCOPED_TRACE(g);
    const auto candles = series.candles(g, 50, std::nullopt);
    ASSERT_FALSE(candles.empty());
    for (std::size_t i = 0; i < candles.size(); ++i) {
      const auto& c = candles[i];
      EXPECT_EQ(c.epoch % g, 0);
      if (i > 0) {
        EXPECT_EQ(c.epoch - candles[i - 1].epoch, g);
      }
      EXPECT_LE(c.low, std::min(c.open, c.close));
      EXPECT_GE(c.high, std::max(c.open, c.close));
    }
    // The newest candle is still forming, so its close has to be the latest quote.
    EXPECT_EQ(candles.back().close, series.latest().quote);
  }
  EXPECT_EQ(series.candles(60, 5, std::nullopt).size(), 5u);
}

TEST_F(SeriesTest, LongerCandlesAggregateTheShorterOnes) {
  const auto minutes = series.candles(60, 120, std::nullopt);
  const auto fives = series.candles(300, 10, std::nullopt);
  ASSERT_GE(fives.size(), 3u);
  // The last candle is still forming, hence the one before it; asking for three also keeps this
  // from being the oldest, which history may cut short.
  const auto& five = fives[fives.size() - 2];  // a complete five-minute candle
  double high = -1, low = 1e18, open = 0, close = 0;
  bool first = true;
  for (const auto& m : minutes) {
    // The window is half-open: a candle at 600 takes the minutes 600 to 840 and leaves 900 to the
    // next.
    if (m.epoch < five.epoch || m.epoch >= five.epoch + 300) continue;
    if (first) open = m.open;
    first = false;
    close = m.close;
    high = std::max(high, m.high);
    low = std::min(low, m.low);
  }
  EXPECT_EQ(five.open, open);
  EXPECT_EQ(five.close, close);
  EXPECT_EQ(five.high, high);
  EXPECT_EQ(five.low, low);
}

TEST_F(SeriesTest, LiveTicksExtendTheFormingCandleAndStartNewOnes) {
  series.forming(60);  // followed from now on
  // The times passed in begin 30 seconds into a minute, so the loop crosses minute boundaries at i
  // = 30 and i = 90.
  for (int i = 0; i < 150; ++i) {
    const Tick t = series.next(start + i, false);
    const Candle forming = series.forming(60);
    EXPECT_EQ(forming.epoch, t.epoch - t.epoch % 60);
    EXPECT_EQ(forming.close, t.quote);
    const Candle last = series.candles(60, 1, std::nullopt).back();
    EXPECT_EQ(last.epoch, forming.epoch);
    EXPECT_EQ(last.open, forming.open);
    EXPECT_EQ(last.high, forming.high);
    EXPECT_EQ(last.low, forming.low);
  }
  // A granularity first asked for late agrees with the one followed all along.
  EXPECT_EQ(series.forming(120).close, series.latest().quote);
}

TEST_F(SeriesTest, RecentTicksEndAtTheLatest) {
  const auto ticks = series.recent_ticks(10, std::nullopt);
  ASSERT_EQ(ticks.size(), 10u);
  EXPECT_EQ(ticks.back().quote, series.latest().quote);
  // Equal epochs are allowed, as several ticks may share one second.
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i].epoch, ticks[i - 1].epoch);
}

}  // namespace
}  // namespace brokersim
