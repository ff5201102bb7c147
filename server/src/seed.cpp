/*
 * Fills a new database inside one transaction and supplies the default parameters of the bot
 * strategies. The 'seeded' settings row decides whether there is anything to do: it is looked up
 * first and written last, so an exception in between skips both the mark and the commit. Catalogue
 * rows take their parameters from default_params_json. The accounts take their passwords from the
 * configuration or from a generator, and the generated ones go back to the caller.
 */
#include "seed.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "password.hpp"
#include "users.hpp"

namespace varnel {

namespace {

// Stored as version 1 of the document. Seeding happens once, so a change to this text reaches new
// databases only, not those already seeded.
constexpr const char* k_terms =
    "Varnel Terms and Conditions\n\n"
    "1. Varnel is trading software. It places trades on your own broker account only when you ask it to.\n"
    "2. Trading multiplier contracts on synthetic indices carries a high risk of losing money. Only trade "
    "money you can afford to lose.\n"
    "3. Signals, bots and statistics are information, not financial advice. Past results do not predict "
    "future results.\n"
    "4. You are responsible for keeping your Varnel password and your broker login safe.\n"
    "5. Varnel may suspend accounts that abuse the service.\n";

constexpr const char* k_privacy =
    "Varnel Privacy Policy\n\n"
    "We store your name, e-mail address, the broker account ids you link, the balances the app reports, "
    "your trading session summaries, support messages and reviews. Passwords are stored only as one-way "
    "hashes. Broker tokens never leave your device. We do not sell your data.\n";

// One catalogue row. A strategy given here needs a branch of its own in default_params_json;
// without one the product is stored with "{}" as its parameters.
struct Product {
  const char* sku;
  const char* name;
  const char* description;
  const char* status;
  const char* icon;
  const char* accent;
  const char* strategy;  // nullptr when no engine strategy is wired up
  int signals_per_day;   // 0: none
};

// The order of the array becomes sort_order, from 0 for bot-setup-hunter to 6 for bot-loss-shield,
// so moving a row changes its place in newly seeded catalogues.
constexpr Product k_products[] = {
    {"bot-setup-hunter", "Setup Hunter", "MA/RSI setups on Boom and Crash, traded automatically", "live",
     "ti-target", "#f5a623", "setup_hunter_auto", 6},
    {"bot-boom-sentinel", "Boom Sentinel", "Spike watch on the Boom indices", "coming_soon", "ti-trending-up",
     "#22c55e", nullptr, 4},
    {"bot-crash-sentinel", "Crash Sentinel", "Spike watch on the Crash indices", "coming_soon",
     "ti-trending-down", "#ef4444", nullptr, 4},
    {"bot-trend-follower", "Trend Follower", "Follows the slow drift between spikes", "coming_soon",
     "ti-chart-line", "#3b82f6", nullptr, 8},
    {"bot-rebound-planner", "Rebound Planner", "Trend entries with a recovery ladder", "live", "ti-stairs-up",
     "#a855f7", "rebound_planner", 0},
    {"bot-drift-follower", "Drift Follower", "Trades with the drift and steps aside after spikes", "live",
     "ti-wave-sine", "#14b8a6", "drift_follower", 0},
    {"bot-loss-shield", "Loss Shield", "Blocks new sessions after the daily loss or session limit", "live",
     "ti-shield", "#f97316", "loss_shield", 0},
};

// Stores the hash of the password, not the password, and returns the new account's id. Both
// failures throw, which leaves seed_if_new before its commit.
int64_t seed_user(Connection& c, const char* email, const char* first, const char* last, const char* role,
                  const std::string& password, int64_t now) {
  auto hash = hash_password(password);
  if (!hash) throw std::runtime_error(hash.error());
  auto id = insert_user(c, NewUser{email, first, last, *hash, role, std::nullopt, std::nullopt}, now);
  if (!id) throw std::runtime_error(std::string("seed account exists: ") + email);
  return *id;
}

}  // namespace

// An unknown key gives "{}", because p starts as an empty object. ordered_json keeps the keys in
// the order written here, where plain nlohmann::json would sort them by name.
std::string default_params_json(const std::string& strategy_type) {
  using nlohmann::ordered_json;
  ordered_json p = ordered_json::object();
  if (strategy_type == "rebound_planner") {
    p = {{"direction", "auto"},   {"baseStake", 1}, {"multiplier", 300},      {"takeProfit", 0.5},
         {"stopLoss", 2},         {"maxLevels", 4}, {"stakeMultiplier", 2.2}, {"cooldownAfterLosses", 3},
         {"cooldownSeconds", 300}};
  } else if (strategy_type == "drift_follower") {
    p = {{"direction", "auto"},         {"stake", 2},
         {"multiplier", 300},           {"takeProfit", 0.3},
         {"maxHoldSeconds", 180},       {"spikeThresholdPct", 0.5},
         {"pauseAfterSpikeSeconds", 60}};
  } else if (strategy_type == "loss_shield") {
    p = {{"dailyLossLimit", 20}, {"maxSessions", 6}};
  } else if (strategy_type == "setup_hunter_auto") {
    // The inner list holds plain strings, so it becomes a JSON array; the outer one holds pairs
    // that start with a string, so it becomes an object.
    p = {{"symbols", {"BOOM500", "BOOM1000", "CRASH500", "CRASH1000"}},
         {"lots", 0.5},
         {"rsiOversold", 30},
         {"rsiOverbought", 70},
         {"stopBufferPoints", 10},
         {"targetRangeMultiple", 1.5},
         {"partialTargetFraction", 0.5},
         {"rangeLookback", 14},
         {"granularitySeconds", 60}};
  }
  return p.dump();
}

std::vector<SeededPassword> seed_if_new(Connection& c, const Config& cfg, int64_t now) {
  {
    // The braces end the life of this query before the transaction below begins. An already seeded
    // database returns an empty list, the same result as a first run with all three passwords
    // given.
    auto s = c.query("SELECT value FROM settings WHERE key = 'seeded'");
    if (s.next()) return {};
  }
  Transaction tx(c);
  const std::pair<const char*, const char*> settings[] = {
      {"config_version", "1"},
      {"whatsapp_url", ""},
      {"telegram_url", "https://t.me/varnel_support"},
      {"support_email", "mailto:support@varnel.local"},
      {"dashboard_video_url", ""},
      {"github_repo", "varnel/varnel-desktop"},
      {"setup_hunter_rate_limit_per_hour", "0"},
      {"telegram_signals_bot", "VarnelSignalsBot"},
  };
  // An upsert, so a key that is already there takes the value from this list instead of stopping
  // the seeding.
  for (auto [key, value] : settings)
    c.exec(
        "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
        "excluded.value",
        key, value);

  c.exec(
      "INSERT INTO document_versions (kind, version, title, content, created_at) VALUES ('terms', 1, ?, ?, "
      "?)",
      "Terms and Conditions", k_terms, now);
  c.exec(
      "INSERT INTO document_versions (kind, version, title, content, created_at) VALUES ('privacy', 1, ?, ?, "
      "?)",
      "Privacy Policy", k_privacy, now);

  int order = 0;
  for (const auto& p : k_products) {
    // Both stay empty for a product without a strategy, which keeps "no parameters" apart from the
    // "{}" of an unknown strategy.
    std::optional<std::string> strategy, params;
    if (p.strategy) {
      strategy = p.strategy;
      params = default_params_json(p.strategy);
    }
    // A signals_per_day of 0 is passed as no value: bot-setup-hunter gives 6, bot-rebound-planner
    // gives none. order++ hands over the current number and then moves on for the next product.
    c.exec(
        "INSERT INTO products (sku, type, name, description, active, status, icon, accent_color, "
        "strategy_type, "
        "params_json, signals_per_day, sort_order) VALUES (?, 'bot', ?, ?, 1, ?, ?, ?, ?, ?, ?, ?)",
        p.sku, p.name, p.description, p.status, p.icon, p.accent, strategy, params,
        p.signals_per_day > 0 ? std::optional<int64_t>(p.signals_per_day) : std::nullopt, order++);
  }

  std::vector<SeededPassword> generated;
  // A password from the configuration is used as it is and not recorded. A generated one is also
  // added to the list, which is the only place that keeps it readable, since the account row gets
  // just the hash.
  auto password_for = [&](const std::optional<std::string>& flag, const char* email) {
    if (flag) return *flag;
    std::string p = generate_password();
    generated.push_back({email, p});
    return p;
  };
  // The id is kept for the update that follows; the other two accounts need no further change, so
  // theirs is dropped.
  const int64_t admin = seed_user(c, "admin@varnel.local", "Varnel", "Admin", "admin",
                                  password_for(cfg.admin_password, "admin@varnel.local"), now);
  // The first operator may manage the others (and hand that right on).
  c.exec("UPDATE users SET manages_operators = 1 WHERE id = ?", admin);
  seed_user(c, "user@varnel.local", "Varnel", "User", "user",
            password_for(cfg.user_password, "user@varnel.local"), now);
  seed_user(c, "demo@varnel.local", "Demo", "Trader", "demo",
            password_for(cfg.demo_password, "demo@varnel.local"), now);

  // A plain insert, unlike the upsert above. ON CONFLICT(key) needs the key to be unique, so a
  // second 'seeded' row cannot be added.
  c.exec("INSERT INTO settings (key, value) VALUES ('seeded', '1')");
  tx.commit();
  return generated;
}

}  // namespace varnel
