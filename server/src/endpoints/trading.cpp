// Session journal, bot events, Setup Hunter signal look-up, simulated settlement, demo triggers and
// the bot catalogue.
#include <charconv>
#include <cmath>

#include "app.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"
#include "products.hpp"
#include "retention.hpp"

namespace varnel {

namespace {

// Applies when the query gives no limit; a larger request is cut to the maximum below instead of
// being refused.
constexpr int64_t k_default_log_limit = 300;
constexpr int64_t k_max_log_limit = 1000;
// A look-up names the signal whose trigger lies this close to the bot's own trigger time.
constexpr int64_t k_signal_match_window = 120;

// Counted in bytes, after opt_text has trimmed the value.
constexpr size_t k_max_session_id = 64;

// Letters, digits and '-': what a UUID or any other client-made id needs, and nothing to escape.
bool is_session_id(std::string_view id) {
  // An empty id would pass this loop, but opt_text has already turned blank text into "absent", so
  // session_log_post never asks about one.
  for (const char ch : id) {
    const bool ok =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
    if (!ok) return false;
  }
  return true;
}

void append_integer(std::string& out, int64_t v) {
  // The longest int64_t takes 20 characters including its minus sign, so the conversion cannot run
  // out of room and its error code is not looked at.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// Writes the shortest decimal text that reads back as the same double, so 0.1 stays 0.1. JSON has
// no word for infinity or NaN, so callers must pass finite values; session_log_post gets this from
// Fields::number.
void append_number(std::string& out, double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec == std::errc{}) out.append(buf, end);
  else out += '0';
}

// A JSON string: plain ASCII is copied between quotes; anything to escape or to check as UTF-8
// goes through the JSON library, so both give the same text.
void append_json_text(std::string& out, const std::string& v) {
  // Nothing is appended until the whole string has been scanned, so the early return for the
  // library path never leaves a half-written copy behind. By default dump() throws on malformed
  // UTF-8.
  for (const char ch : v) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x80 || ch == '"' || ch == '\\') {
      out += nlohmann::json(v).dump();
      return;
    }
  }
  out += '"';
  out += v;
  out += '"';
}

// Answers the user's sessions newest first, with the row id settling equal times. Every piece of
// text from the database must go through append_json_text, because no JSON library checks the
// finished body.
HttpResponse session_log_get(Context& ctx) {
  int64_t limit = k_default_log_limit;
  if (auto q = ctx.query("limit")) {
    auto n = parse_int(*q);
    if (!n || *n < 1) fail(400, "invalid_field", "limit must be a positive whole number");
    // A limit of 5000 therefore reads 1000 rows, while 0 or "abc" is refused with a 400 above.
    limit = std::min(*n, k_max_log_limit);
  }
  // The journal is the most-read list; it is written directly instead of through a JSON tree.
  auto s = ctx.db().query(
      "SELECT id, symbol, trades, result, bot_sku, simulated, signal_event_id, created_ms, session_id "
      "FROM session_log "
      "WHERE user_id = ? ORDER BY created_ms DESC, id DESC LIMIT ?",
      ctx.me().id, limit);
  std::string out;
  out.reserve(8192);
  out += "{\"sessions\":[";
  bool first = true;
  // Both hold text that is already JSON-encoded, quotes included, because each value is written
  // twice per row under two names. They live outside the loop so their buffers can be reused from
  // row to row.
  std::string sku, session_id;
  while (s.next()) {
    if (!first) out += ',';
    first = false;
    const int64_t ms = s.i64(7);
    const bool has_sku = !s.is_null(4), has_signal = !s.is_null(6), has_session = !s.is_null(8);
    sku.clear();
    if (has_sku) append_json_text(sku, s.text(4));
    session_id.clear();
    if (has_session) append_json_text(session_id, s.text(8));
    out += "{\"id\":";
    append_integer(out, s.i64(0));
    out += ",\"time\":";
    append_integer(out, ms);
    out += ",\"created_at\":\"";
    // The column holds milliseconds and the formatter takes seconds: 1700000000123 becomes
    // 1700000000. The full value still goes out as "time".
    append_utc_text(out, ms / 1000);
    out += "\",\"symbol\":";
    append_json_text(out, s.text(1));
    out += ",\"trades\":";
    append_integer(out, s.i64(2));
    out += ",\"result\":";
    append_number(out, s.f64(3));
    out += ",\"bot_sku\":";
    // Both arms are string_view so that the conditional has one type and the text is not copied.
    out += has_sku ? std::string_view(sku) : std::string_view("null");
    out += ",\"signal_event_id\":";
    if (has_signal) append_integer(out, s.i64(6));
    else out += "null";
    out += ",\"simulated\":";
    out += s.boolean(5) ? "true" : "false";
    out += ",\"session_id\":";
    out += has_session ? std::string_view(session_id) : std::string_view("null");
    // The journal's own field names too, so the app reads server records as it reads local ones.
    if (has_sku) (out += ",\"botSku\":") += sku;
    // The camel-case names are left out when the column is null, whereas their snake_case
    // counterparts are always written and then hold null.
    if (has_signal) {
      out += ",\"signalEventId\":";
      append_integer(out, s.i64(6));
    }
    if (has_session) (out += ",\"sessionId\":") += session_id;
    out += '}';
  }
  // With no rows this closes to {"sessions":[]}, so the client always finds a list.
  out += "]}";
  HttpResponse r;
  r.body = std::move(out);
  return r;
}

// Stores one finished session and answers its id. A client that sends a session_id can repeat the
// call after a lost answer and gets the first row's id back; without one, each call adds a row.
HttpResponse session_log_post(Context& ctx) {
  auto f = ctx.fields();
  const std::string symbol = f.text("symbol", 64);
  const int64_t trades = f.integer("trades");
  const double result = f.number("result");
  const auto bot_sku = f.opt_text("bot_sku", 64);
  const bool simulated = f.opt_boolean("simulated").value_or(false);
  const auto signal_event_id = f.opt_integer("signal_event_id");
  const auto session_id = f.opt_text("session_id", k_max_session_id);
  if (trades < 0 || trades > 100000) fail(400, "invalid_field", "trades is out of range");
  // Infinity and NaN never get this far, since Fields::number refuses them, so the comparison only
  // has to bound the size.
  if (std::fabs(result) > 1e12) fail(400, "invalid_field", "result is out of range");
  if (session_id && !is_session_id(*session_id))
    fail(400, "invalid_field", "session_id may hold only letters, digits and '-'");
  auto& c = ctx.db();
  // The look-up and the insert share one write transaction, so a session sent twice at once is
  // still kept once.
  Transaction tx(c, user_lock(ctx.me().id));
  // The look-up includes the user id, so the same session_id sent by two users gives two separate
  // sessions.
  if (session_id) {
    auto known =
        c.query("SELECT id FROM session_log WHERE user_id = ? AND session_id = ?", ctx.me().id, *session_id);
    // Nothing has been written yet, so leaving without a commit loses nothing. The other fields of
    // a repeated post are ignored, even when they differ from the stored row.
    if (known.next()) return ok({{"ok", true}, {"id", known.i64(0)}});
  }
  // The time is the server's clock at the insert, not a time sent by the client, so the journal's
  // order follows arrival.
  const int64_t id = c.insert(
      "INSERT INTO session_log (user_id, symbol, trades, result, bot_sku, simulated, signal_event_id, "
      "created_ms, session_id) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      ctx.me().id, symbol, trades, result, bot_sku, simulated, signal_event_id, ctx.app().clock().now_ms(),
      session_id);
  tx.commit();
  return ok({{"ok", true}, {"id", id}});
}

// The event row, the sweep of old events and the queued Telegram line share one transaction: if
// queueing fails, the event is not kept either.
HttpResponse bot_event(Context& ctx) {
  const std::string text = ctx.fields().text("text", 2000);
  auto& c = ctx.db();
  Transaction tx(c);
  c.exec("INSERT INTO bot_events (user_id, text, created_at) VALUES (?, ?, ?)", ctx.me().id, text, ctx.now());
  sweep_expired(c, Kept::bot_events, ctx.now());
  // The user's Telegram chat gets the line when they have subscribed to any signal robot.
  auto chat = c.query("SELECT chat_id FROM telegram_subscriptions WHERE user_id = ? LIMIT 1", ctx.me().id);
  // The query takes one row, so a user subscribed to several robots still gets a single line per
  // event. With no subscription the event is only stored.
  if (chat.next()) {
    const std::string chat_id = chat.text(0);
    chat.run();
    queue_message(c, "telegram", chat_id, "Bot event", text, ctx.now());
  }
  tx.commit();
  return ok();
}

// Finds the id of a known signal near the bot's trigger time, or records a new signal and answers
// that id. The answer is null when the hourly guard stops the recording, so callers must handle a
// missing id.
HttpResponse signal_lookup(Context& ctx) {
  const auto symbol = ctx.query("symbol");
  const auto direction = ctx.query("direction");
  const auto epoch_text = ctx.query("trigger_epoch");
  if (!symbol || !is_market_code(*symbol)) fail(400, "invalid_field", "symbol must be a market code");
  if (!direction || (*direction != "up" && *direction != "down"))
    fail(400, "invalid_field", "direction must be up or down");
  // A missing, unreadable, zero or negative epoch all end in the same 400 below.
  const auto epoch = epoch_text ? parse_int(*epoch_text) : std::nullopt;
  if (!epoch || *epoch <= 0) fail(400, "invalid_field", "trigger_epoch must be a whole number of seconds");

  auto& c = ctx.db();
  Transaction tx(c);
  // BETWEEN includes both ends, so an epoch of 1000 matches triggers from 880 to 1120. Of signals
  // at 950 and 1030 the second wins, being 30 seconds away instead of 50.
  auto found = c.query(
      "SELECT id FROM signal_events WHERE symbol = ? AND direction = ? AND trigger_epoch BETWEEN ? AND ? "
      "ORDER BY ABS(trigger_epoch - ?) LIMIT 1",
      *symbol, *direction, *epoch - k_signal_match_window, *epoch + k_signal_match_window, *epoch);
  // A match returns before the viewer check and the hourly guard, so known signals can be looked
  // up in either case.
  if (found.next()) return ok({{"signal_event_id", found.i64(0)}});
  found.run();
  // A look-up that would record a new signal is a write: not while an operator views as the user.
  if (ctx.viewer_id() != 0) fail(403, "viewing_read_only", "Viewing as a user is read-only");
  // A new signal is recorded unless the channel's hourly guard is reached (0 disables the guard).
  const int64_t limit = parse_int(setting(c, "setup_hunter_rate_limit_per_hour")).value_or(0);
  // A setting that does not parse becomes 0 above and so also turns the guard off.
  if (limit > 0) {
    // This is a sliding hour over the signals of all users and symbols together. With a limit of
    // 20, the twentieth signal is still recorded and the next one is answered with null until an
    // older row passes 3600 seconds.
    auto count = c.query("SELECT COUNT(*) FROM signal_events WHERE created_at > ?", ctx.now() - 3600);
    count.next();
    if (count.i64(0) >= limit) return ok({{"signal_event_id", nullptr}});
  }
  const int64_t id = c.insert(
      "INSERT INTO signal_events (symbol, direction, trigger_epoch, created_at) VALUES (?, ?, ?, ?) "
      "RETURNING id",
      *symbol, *direction, *epoch, ctx.now());
  tx.commit();
  return ok({{"signal_event_id", id}});
}

// Halves go away from zero, and losses round like gains: 2.346 gives 2.35 and -2.346 gives -2.35.
double round_cents(double v) { return std::round(v * 100.0) / 100.0; }

// Books the results of finished contracts on the user's simulated account. Both wallets, "real"
// included, are balances in sim_accounts. The whole list is checked before the transaction opens,
// so one bad entry refuses the request with nothing booked.
HttpResponse sim_settle(Context& ctx) {
  auto f = ctx.fields();
  const std::string wallet = f.choice("wallet", {"demo", "real"});
  const auto& results = f.array("results", 1000);
  struct Result {
    std::string id;
    double profit;
  };
  std::vector<Result> list;
  for (const auto& r : results) {
    if (!r.is_object()) fail(400, "invalid_field", "results must hold objects");
    Fields rf(r);
    std::string id;
    // Const operator[] must not be used on a missing key, hence the contains() test. The
    // conditional yields a temporary that the const reference keeps alive; for a missing key it is
    // null, and text() below then reports the field as required.
    const auto& raw = r.contains("local_contract_id") ? r["local_contract_id"] : nlohmann::json();
    // Number and text forms end up as the same key, so 12345 and "12345" name one contract.
    if (raw.is_number_integer()) id = std::to_string(raw.get<int64_t>());
    else id = rf.text("local_contract_id", 100);
    const double profit = rf.number("profit");
    if (std::fabs(profit) > 1e9) fail(400, "invalid_field", "profit is out of range");
    list.push_back({id, profit});
  }
  if (ctx.me().role != "demo") fail(403, "not_simulated", "Only simulated-trading accounts settle here");

  auto& c = ctx.db();
  const int64_t me = ctx.me().id;
  Transaction tx(c);
  {
    // Without an account row the balance update would match nothing, while the settlements would
    // still be stored as paid.
    auto s = c.query("SELECT 1 FROM sim_accounts WHERE user_id = ?", me);
    if (!s.next()) fail(404, "no_sim_account", "No simulated account");
  }
  // Each contract counts once, so a repeated settlement after a lost answer cannot pay twice.
  double total = 0;
  int64_t counted = 0;
  for (const auto& r : list) {
    c.exec(
        "INSERT INTO sim_settlements (user_id, local_contract_id, wallet, profit, settled_at) "
        "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
        me, r.id, wallet, r.profit, ctx.now());
    // A row skipped as a conflict reports no change and adds nothing. If contract 7 comes twice
    // with a profit of 5 and contract 8 once with -2, the total is 3 and the count 2.
    if (c.changes() > 0) {
      total += r.profit;
      ++counted;
    }
  }
  // When every entry is a repeat, the balance and its updated_at stay as they were.
  if (counted > 0) {
    // Through NUMERIC: PostgreSQL rounds to places only there (SQLite takes either).
    const char* sql =
        wallet == "real"
            ? "UPDATE sim_accounts SET real_balance = ROUND(CAST(real_balance + ? AS NUMERIC), 2), "
              "updated_at = ? WHERE user_id = ?"
            : "UPDATE sim_accounts SET demo_balance = ROUND(CAST(demo_balance + ? AS NUMERIC), 2), "
              "updated_at = ? WHERE user_id = ?";
    // The sum is rounded once, not each profit: two profits of 0.004 add 0.01, where rounding them
    // singly would add nothing.
    c.exec(sql, round_cents(total), ctx.now(), me);
  }
  tx.commit();
  // Read after the update, so a repeated call also answers the current balance, with "settled" at
  // 0.
  return ok({{"sim_account", sim_account_json(c, me)}, {"settled", counted}});
}

// Offers the oldest trigger not yet consumed. Reading does not consume it, so the same one comes
// back until demo_trigger_consume is called with its id.
HttpResponse demo_trigger_get(Context& ctx) {
  auto s = ctx.db().query(
      "SELECT id, symbol, direction FROM demo_triggers WHERE user_id = ? AND consumed_at IS NULL ORDER BY id "
      "LIMIT 1",
      ctx.me().id);
  if (!s.next()) return ok({{"trigger", nullptr}});
  return ok({{"trigger", {{"id", s.i64(0)}, {"symbol", s.text(1)}, {"direction", s.text(2)}}}});
}

HttpResponse demo_trigger_consume(Context& ctx) {
  const int64_t id = ctx.fields().integer("trigger_id");
  auto& c = ctx.db();
  // The user id is tested here, which is why the update below can go by the trigger id alone.
  auto s = c.query("SELECT consumed_at FROM demo_triggers WHERE id = ? AND user_id = ?", id, ctx.me().id);
  if (!s.next()) fail(404, "trigger_not_found", "No such signal");
  s.run();
  // COALESCE keeps the first time, so consuming a trigger twice succeeds and changes nothing.
  c.exec("UPDATE demo_triggers SET consumed_at = COALESCE(consumed_at, ?) WHERE id = ?", ctx.now(), id);
  return ok();
}

HttpResponse bots_manifest(Context& ctx) {
  // ordered_json keeps keys in the order they were inserted, where the plain json type would sort
  // them by name.
  nlohmann::ordered_json bots = nlohmann::ordered_json::array();
  auto s = ctx.db().query(std::string(k_product_select) + "WHERE active = 1 ORDER BY sort_order, sku");
  while (s.next()) bots.push_back(product_json(s, true));
  HttpResponse r;
  r.body = nlohmann::ordered_json{{"bots", std::move(bots)}}.dump();
  return r;
}

}  // namespace

// The handlers have internal linkage, so this function is how the router reaches them. The signal
// look-up is a GET that can write, so it makes its own viewer check.
void register_trading_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/api/session/log", Access::user, session_log_get);
  r.add("POST", "/api/session/log", Access::user, session_log_post);
  r.add("POST", "/api/bot/event", Access::user, bot_event);
  r.add("GET", "/api/setuphunter/signal-lookup", Access::user, signal_lookup);
  r.add("POST", "/api/sim/settle", Access::user, sim_settle);
  r.add("GET", "/api/demo/trigger", Access::user, demo_trigger_get);
  r.add("POST", "/api/demo/trigger/consume", Access::user, demo_trigger_consume);
  r.add("GET", "/api/bots/manifest", Access::user, bots_manifest);
}

}  // namespace varnel
