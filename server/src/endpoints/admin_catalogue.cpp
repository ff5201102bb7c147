// Operator console, bots page: the whole catalogue, and creating and editing entries. A live
// entry's parameters are checked against its strategy's parameter table and stored as numbers.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "admin_gate.hpp"
#include "app.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"
#include "products.hpp"
#include "seed.hpp"

namespace varnel {

namespace {

using ordered = nlohmann::ordered_json;

// Decides which fields of Param count and what checked_value accepts: one text from a list, a
// finite number, a number without a fraction, or a list of markets.
enum class Kind { choice, real, whole, symbols };

// One row of a strategy's parameter table. The span does not own its texts, so it has to point at
// arrays that live as long as the table, as the constants below do.
struct Param {
  std::string_view name;
  Kind kind;
  double minimum = 0;                              // for real and whole
  std::span<const std::string_view> allowed = {};  // for choice and symbols
  double maximum = 0;                              // for real and whole; 0: none
};

// The longest a bot waits on a timing parameter, in seconds: a day. The app turns seconds into
// milliseconds for its timers, which take at most 2^31 - 1.
constexpr double k_longest_wait = 24 * 3600;

// Defined ahead of the tables, whose spans point into these arrays.
constexpr std::array<std::string_view, 3> k_directions = {"auto", "up", "down"};
constexpr std::array<std::string_view, 4> k_watched = {"BOOM500", "BOOM1000", "CRASH500", "CRASH1000"};

// Each row reads name, kind, minimum, allowed texts, maximum. The 0 in the direction row only
// fills the minimum's place, as a choice does not use it. The order of the rows is the order in
// which checked_params stores the members.
const std::array<Param, 9> k_rebound = {{{"direction", Kind::choice, 0, k_directions},
                                         {"baseStake", Kind::real, 0.01},
                                         {"multiplier", Kind::whole, 1},
                                         {"takeProfit", Kind::real, 0.01},
                                         {"stopLoss", Kind::real, 0.01},
                                         {"maxLevels", Kind::whole, 1},
                                         {"stakeMultiplier", Kind::real, 1.01},
                                         {"cooldownAfterLosses", Kind::whole, 1},
                                         {"cooldownSeconds", Kind::whole, 0, {}, k_longest_wait}}};
const std::array<Param, 7> k_drift = {{{"direction", Kind::choice, 0, k_directions},
                                       {"stake", Kind::real, 0.01},
                                       {"multiplier", Kind::whole, 1},
                                       {"takeProfit", Kind::real, 0.01},
                                       {"maxHoldSeconds", Kind::whole, 1, {}, k_longest_wait},
                                       {"spikeThresholdPct", Kind::real, 0.01},
                                       {"pauseAfterSpikeSeconds", Kind::whole, 0, {}, k_longest_wait}}};
const std::array<Param, 2> k_shield = {
    {{"dailyLossLimit", Kind::real, 0.01}, {"maxSessions", Kind::whole, 1}}};
// Lists what may be set for setup_hunter_auto. The markets are limited to k_watched, and only
// granularitySeconds has an upper limit.
const std::array<Param, 9> k_hunter = {{{"symbols", Kind::symbols, 0, k_watched},
                                        {"lots", Kind::real, 0.01},
                                        {"rsiOversold", Kind::real, 0},
                                        {"rsiOverbought", Kind::real, 0},
                                        {"stopBufferPoints", Kind::real, 0.01},
                                        {"targetRangeMultiple", Kind::real, 0.01},
                                        {"partialTargetFraction", Kind::real, 0.01},
                                        {"rangeLookback", Kind::whole, 1},
                                        {"granularitySeconds", Kind::whole, 1, {}, k_longest_wait}}};

// Maps a strategy name to its table, or to nullopt if the name is unknown; read_product relies on
// that to refuse a strategy. The span points at a constant of this file, so it stays valid after
// the call. A new strategy needs a branch here and defaults in default_params_json.
std::optional<std::span<const Param>> table_of(std::string_view strategy) {
  if (strategy == "rebound_planner") return k_rebound;
  if (strategy == "drift_follower") return k_drift;
  if (strategy == "loss_shield") return k_shield;
  if (strategy == "setup_hunter_auto") return k_hunter;
  return std::nullopt;
}

// Marked noreturn so that functions with a result, such as number_of, can end on it without a
// return.
[[noreturn]] void bad_param(std::string_view name, const std::string& why) {
  fail(400, "invalid_param", "params." + std::string(name) + " " + why);
}

// A number sent as a JSON number or as its decimal text (form fields arrive as text).
double number_of(const Param& p, const nlohmann::json& v) {
  if (v.is_number() && !v.is_number_float()) return static_cast<double>(v.get<int64_t>());
  if (v.is_number_float()) return v.get<double>();
  if (v.is_string()) {
    const std::string t = trim(v.get<std::string>());
    size_t used = 0;
    double d = 0;
    try {
      d = std::stod(t, &used);
    } catch (...) {
      bad_param(p.name, "must be a number");
    }
    // stod stops at the first character it cannot use: for "12abc" it returns 12 with used = 2,
    // and the length of 5 gives the rest away.
    if (t.empty() || used != t.size()) bad_param(p.name, "must be a number");
    return d;
  }
  bad_param(p.name, "must be a number");
}

// Turns one sent value into the form that is stored, or refuses the request. Numbers sent as text
// come out as JSON numbers, so "5" for a whole parameter is stored as 5.
ordered checked_value(const Param& p, const nlohmann::json& v) {
  switch (p.kind) {
    case Kind::choice: {
      if (!v.is_string()) bad_param(p.name, "must be text");
      const auto text = v.get<std::string>();
      for (auto a : p.allowed)
        if (a == text) return text;
      bad_param(p.name, "is not one of the allowed values");
    }
    case Kind::symbols: {
      if (!v.is_array() || v.empty()) bad_param(p.name, "must be a non-empty list of markets");
      ordered out = ordered::array();
      for (const auto& item : v) {
        const bool known = item.is_string() && std::find(p.allowed.begin(), p.allowed.end(),
                                                         item.get<std::string>()) != p.allowed.end();
        if (!known) bad_param(p.name, "holds a market that cannot be watched");
        // Repeated markets are dropped and the first place is kept: BOOM500, CRASH500, BOOM500 is
        // stored as BOOM500, CRASH500.
        if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item.get<std::string>());
      }
      return out;
    }
    case Kind::real:
    case Kind::whole: {
      const double d = number_of(p, v);
      // Has to come before the range checks: comparisons with NaN are false, so it would pass both
      // the minimum and the maximum.
      if (!std::isfinite(d)) bad_param(p.name, "must be a finite number");
      // The bound of 1e12 keeps the later cast to int64_t in range and lies well below 2^53, up to
      // which a double holds every whole number exactly. 3.0 passes, 3.5 does not.
      if (p.kind == Kind::whole && (d != std::floor(d) || std::fabs(d) > 1e12))
        bad_param(p.name, "must be a whole number");
      if (d < p.minimum) {
        char min[32];
        std::snprintf(min, sizeof min, "%g", p.minimum);
        bad_param(p.name, std::string("must be at least ") + min);
      }
      // A maximum of 0 stands for no limit, hence the first test. With k_longest_wait, 86400 is
      // accepted and 86401 refused.
      if (p.maximum > 0 && d > p.maximum) {
        char max[32];
        std::snprintf(max, sizeof max, "%g", p.maximum);
        bad_param(p.name, std::string("must be at most ") + max);
      }
      // Stored as an integer, so the JSON reads 5 and not 5.0.
      if (p.kind == Kind::whole) return static_cast<int64_t>(d);
      return d;
    }
  }
  bad_param(p.name, "is unknown");
}

// The stored parameter set: every parameter of the table in its order, the sent value checked and
// converted, the default where none was sent. Unknown parameters are refused.
std::string checked_params(const std::string& strategy, const nlohmann::json* sent) {
  // Dereferenced without a test: callers must pass a strategy that table_of knows, which
  // read_product checks beforehand.
  const auto table = *table_of(strategy);
  if (sent && !sent->is_object()) fail(400, "invalid_field", "params must be an object");
  if (sent)
    for (const auto& [key, _] : sent->items()) {
      const bool known =
          std::any_of(table.begin(), table.end(), [&](const Param& p) { return p.name == key; });
      if (!known) bad_param(key, "is not a parameter of " + strategy);
    }
  // Parsed as ordered_json, like the result. The defaults are copied as they are and do not pass
  // through checked_value.
  const ordered defaults = ordered::parse(default_params_json(strategy));
  ordered out = ordered::object();
  for (const auto& p : table) {
    const std::string name(p.name);
    // A parameter sent as null counts as not sent and takes the default.
    if (sent && sent->contains(name) && !(*sent)[name].is_null()) out[name] = checked_value(p, (*sent)[name]);
    else out[name] = defaults[name];
  }
  return out.dump();
}

// Lists inactive and retired entries too, since the query has no filter. The body is dumped
// directly from ordered_json to keep the order of the members; a plain nlohmann::json object would
// sort them by name.
HttpResponse products(Context& ctx) {
  ordered list = ordered::array();
  auto s = ctx.db().query(std::string(k_product_select) + "ORDER BY sort_order, sku");
  while (s.next()) list.push_back(product_json(s, false));
  HttpResponse r;
  r.body = ordered{{"products", std::move(list)}}.dump();
  return r;
}

// Allows 1 to 64 characters from a-z, 0-9, '-' and '_'. The letters are compared directly, so the
// result does not depend on the locale.
bool valid_sku(std::string_view sku) {
  if (sku.empty() || sku.size() > 64) return false;
  return std::all_of(sku.begin(), sku.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
  });
}

// The members sent, checked; on update, what is not sent stays.
struct ProductInput {
  std::optional<std::string> type, name, description, status, icon, accent_color;
  std::optional<bool> active;
  bool strategy_sent = false;
  std::optional<std::string> strategy_type;
  std::optional<std::string> params_json;
};

// Looks at the raw body to learn which members were sent, and reads most of them through the
// checked fields. It decides nothing about required members: product_create itself insists on a
// name.
ProductInput read_product(Context& ctx) {
  auto f = ctx.fields();
  const auto& body = ctx.body();
  ProductInput p;
  if (body.contains("type")) p.type = f.choice("type", {"bot", "signal"});
  if (body.contains("name")) p.name = f.text("name", 100);
  if (body.contains("description")) {
    if (!body["description"].is_string()) fail(400, "invalid_field", "description must be text");
    p.description = trim(body["description"].get<std::string>());
    // Measured after trimming and in bytes, so a text with many non-ASCII letters reaches the
    // limit before 2000 characters.
    if (p.description->size() > 2000) fail(400, "invalid_field", "description is too long");
  }
  if (body.contains("status"))
    p.status = f.choice("status", {"live", "coming_soon", "under_development", "beta", "retired"});
  if (body.contains("icon")) p.icon = f.opt_text("icon", 64).value_or("ti-robot");
  if (body.contains("accent_color")) p.accent_color = f.text("accent_color", 32);
  if (body.contains("active")) p.active = f.boolean("active");
  if (body.contains("strategy_type")) {
    p.strategy_sent = true;
    p.strategy_type = f.opt_text("strategy_type", 64);
    if (p.strategy_type && !table_of(*p.strategy_type))
      fail(400, "invalid_field", "strategy_type is not a known strategy");
  }
  // Sending a strategy always builds a complete parameter set. On update this starts from the
  // defaults, not from the stored values, so a client that changes one parameter must send the
  // others along with it.
  if (p.strategy_type) {
    const auto* params = body.contains("params") && !body["params"].is_null() ? &body["params"] : nullptr;
    p.params_json = checked_params(*p.strategy_type, params);
  } else if (body.contains("params") && !body["params"].is_null() && !p.strategy_sent) {
    // Parameters can only be checked against a strategy's table, and the strategy already stored
    // for the entry is not looked up here.
    fail(400, "invalid_field", "params need a strategy_type");
  }
  return p;
}

// The entry as the audit log records it, or null if there is no such sku. Dumping and parsing
// turns the ordered object into the plain json type.
nlohmann::json product_details(Connection& c, const std::string& sku) {
  auto s = c.query(std::string(k_product_select) + "WHERE sku = ?", sku);
  if (!s.next()) return nullptr;
  return nlohmann::json::parse(product_json(s, false).dump());
}

HttpResponse product_create(Context& ctx) {
  const std::string sku = ctx.fields().text("sku", 64);
  if (!valid_sku(sku)) fail(400, "invalid_field", "sku must be lower-case letters, digits, '-' or '_'");
  const auto p = read_product(ctx);
  if (!p.name) fail(400, "invalid_field", "name is required");
  auto& c = ctx.db();
  Transaction tx(c);
  // Puts the new entry last: 0 in an empty catalogue, 5 when the highest sort_order is 4. It is
  // read inside the transaction that also does the insert.
  auto order = c.query("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM products");
  order.next();
  const int64_t sort_order = order.i64(0);
  order.run();
  c.exec(
      "INSERT INTO products (sku, type, name, description, active, status, icon, accent_color, "
      "strategy_type, params_json, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO "
      "NOTHING",
      sku, p.type.value_or("bot"), *p.name, p.description.value_or(""), p.active.value_or(true),
      p.status.value_or("live"), p.icon.value_or("ti-robot"), p.accent_color.value_or("#f5a623"),
      p.strategy_type, p.params_json, sort_order);
  // The insert does nothing on a conflict, so zero changed rows means that the sku is taken.
  if (c.changes() == 0) fail(409, "sku_taken", "A catalogue entry with this sku exists");
  // Done before the commit, so the new version number and the catalogue change take effect
  // together. account_status_json hands config_version to the clients.
  bump_config_version(c);
  audit(ctx, {"product_create", "product:" + sku, std::nullopt, {{"new", product_details(c, sku)}}});
  tx.commit();
  return ok({{"ok", true}, {"sku", sku}});
}

HttpResponse product_update(Context& ctx) {
  const std::string sku = ctx.fields().text("sku", 64);
  const auto p = read_product(ctx);
  auto& c = ctx.db();
  Transaction tx(c);
  // Read before the update, both to answer 404 for an unknown sku and to have the old state for
  // the audit entry.
  const auto before = product_details(c, sku);
  if (before.is_null()) fail(404, "product_not_found", "No such catalogue entry");
  // A member that was not sent is bound as NULL, and COALESCE then keeps the column's own value.
  c.exec(
      "UPDATE products SET type = COALESCE(?, type), name = COALESCE(?, name), description = COALESCE(?, "
      "description), active = COALESCE(?, active), status = COALESCE(?, status), icon = COALESCE(?, icon), "
      "accent_color = COALESCE(?, accent_color) WHERE sku = ?",
      p.type, p.name, p.description, p.active, p.status, p.icon, p.accent_color, sku);
  // Kept out of the COALESCE update because NULL is a real value here: a strategy_type sent empty
  // clears both the strategy and its parameters. The two columns change together, so stored
  // parameters always belong to the stored strategy.
  if (p.strategy_sent)
    c.exec("UPDATE products SET strategy_type = ?, params_json = ? WHERE sku = ?", p.strategy_type,
           p.params_json, sku);
  bump_config_version(c);
  audit(ctx, {"product_update",
              "product:" + sku,
              std::nullopt,
              {{"old", before}, {"new", product_details(c, sku)}}});
  tx.commit();
  return ok();
}

}  // namespace

void register_admin_catalogue_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/api/admin/products", Access::admin, products);
  r.add("POST", "/api/admin/products/create", Access::admin, product_create);
  r.add("POST", "/api/admin/products/update", Access::admin, product_update);
}

}  // namespace varnel
