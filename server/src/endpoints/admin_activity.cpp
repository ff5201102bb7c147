// Operator console: the overview figures, live activity and analytics, and broadcasts.
#include <chrono>
#include <map>

#include "admin_gate.hpp"
#include "app.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"

namespace varnel {

namespace {

// A presence beat arrives every 45 s; two missed beats mean the user is gone.
constexpr int64_t k_online_window = 120;
// Bound as the LIMIT of the session list in stats.
constexpr int64_t k_recent_sessions = 10;
// Counts today as one of the days, so the window starts 29 days back.
constexpr int64_t k_daily_days = 30;
// Seconds in a day. Unix time gives each UTC day exactly this many, so plain division and
// remainder find day boundaries.
constexpr int64_t k_day = 86400;

// Figures for the console's first page: the number of users, the sessions since UTC midnight and
// the latest sessions. The session count follows the UTC day, not the operator's local one.
HttpResponse stats(Context& ctx) {
  auto& c = ctx.db();
  auto users = c.query("SELECT COUNT(*) FROM users");
  users.next();
  const int64_t total = users.i64(0);
  users.run();
  // Dropping the remainder gives the last UTC midnight: at 869000 the remainder is 5000, so the
  // day starts at 864000. session_log keeps milliseconds, hence the factor 1000 in the query below
  // and the division by 1000 for created_at.
  const int64_t day_start = ctx.now() - ctx.now() % k_day;
  auto today = c.query("SELECT COUNT(*) FROM session_log WHERE created_ms >= ?", day_start * 1000);
  today.next();
  const int64_t sessions_today = today.i64(0);
  today.run();
  nlohmann::json recent = nlohmann::json::array();
  // The id settles the order of sessions logged in the same millisecond, so the cut at the limit
  // does not vary between calls.
  auto s = c.query(
      "SELECT id, user_id, symbol, bot_sku, trades, result, created_ms FROM session_log ORDER BY created_ms "
      "DESC, id DESC LIMIT ?",
      k_recent_sessions);
  while (s.next())
    recent.push_back({{"id", s.i64(0)},
                      {"user_id", s.i64(1)},
                      {"symbol", s.text(2)},
                      {"bot_sku", s.j_text(3)},
                      {"trades", s.i64(4)},
                      {"result", s.f64(5)},
                      {"created_at", utc_text(s.i64(6) / 1000)}});
  // Downloads are served from the release host, which reports nothing back to this server.
  return ok({{"users", {{"total", total}}},
             {"sessions_today", sessions_today},
             {"recent_sessions", recent},
             {"downloads_last_30d", nlohmann::json::array()}});
}

// Splits the users with a recent beat into active and idle. The inner NOT EXISTS drops a presence
// row if the same user has a later beat, or an equally late one with a smaller fingerprint;
// without that second test, two devices beating in the same second would list the user twice.
HttpResponse analytics_live(Context& ctx) {
  nlohmann::json active = nlohmann::json::array(), idle = nlohmann::json::array();
  const int64_t now = ctx.now();
  // One row per user: their most recent beat across devices.
  auto s = ctx.db().query(
      "SELECT p.user_id, TRIM(u.first_name || ' ' || u.last_name), u.country_name, COALESCE(p.platform, ''), "
      "p.started_at, p.state FROM presence p JOIN users u ON u.id = p.user_id WHERE p.last_beat > ? AND "
      "NOT EXISTS (SELECT 1 FROM presence q WHERE q.user_id = p.user_id AND (q.last_beat > p.last_beat OR "
      "(q.last_beat = p.last_beat AND q.fingerprint < p.fingerprint))) ORDER BY p.started_at",
      now - k_online_window);
  while (s.next()) {
    // Any stored state other than "active" counts as idle, so each row lands in exactly one of the
    // two lists.
    const std::string state = s.text(5) == "active" ? "active" : "idle";
    // The session length is held at 0 or above, in case started_at lies ahead of now.
    nlohmann::json row = {{"user_id", s.i64(0)},
                          {"name", s.text(1)},
                          {"country_name", s.j_text(2)},
                          {"platform", s.text(3)},
                          {"session_seconds", std::max<int64_t>(0, now - s.i64(4))},
                          {"state", state}};
    (state == "active" ? active : idle).push_back(std::move(row));
  }
  return ok({{"active", active}, {"idle", idle}});
}

// Unique users per day, oldest day first. The text made by utc_day serves as the lower bound of
// the query and as the key of the map, so activity_days.day must be written in that same form or
// the lookups find nothing.
HttpResponse analytics_daily(Context& ctx) {
  std::map<std::string, int64_t> counts;
  auto s = ctx.db().query("SELECT day, COUNT(*) FROM activity_days WHERE day >= ? GROUP BY day",
                          utc_day(ctx.now() - (k_daily_days - 1) * k_day));
  while (s.next()) counts[s.text(0)] = s.i64(1);
  // Every day of the window, so that quiet days show as zero.
  nlohmann::json daily = nlohmann::json::array();
  // Runs from 29 down to 0, which gives 30 entries ending with today; it matches the query's lower
  // bound of 29 days back.
  for (int64_t i = k_daily_days - 1; i >= 0; --i) {
    const std::string day = utc_day(ctx.now() - i * k_day);
    daily.push_back({{"day", day}, {"unique_users", counts.contains(day) ? counts[day] : 0}});
  }
  return ok({{"daily", daily}});
}

// Two rankings by country: all users, and those with a beat inside the online window. Users
// without a country are gathered under "Unknown".
HttpResponse analytics_countries(Context& ctx) {
  auto& c = ctx.db();
  // Runs a query that yields a country and a count, and binds whatever extra arguments are passed:
  // none for the registered users, the cutoff time for the active ones.
  auto list = [&](std::string sql, auto... args) {
    nlohmann::json out = nlohmann::json::array();
    auto s = c.query(sql, args...);
    while (s.next()) out.push_back({{"country", s.text(0)}, {"count", s.i64(1)}});
    return out;
  };
  auto registered = list(
      "SELECT COALESCE(country_name, 'Unknown') AS k, COUNT(*) AS n FROM users GROUP BY k ORDER BY n DESC, "
      "k");
  // DISTINCT is needed because presence can hold several rows for a user, one for each device.
  auto active = list(
      "SELECT COALESCE(u.country_name, 'Unknown') AS k, COUNT(DISTINCT u.id) AS n FROM presence p JOIN users "
      "u "
      "ON u.id = p.user_id WHERE p.last_beat > ? GROUP BY k ORDER BY n DESC, k",
      ctx.now() - k_online_window);
  return ok({{"registered", registered}, {"active", active}});
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days(std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d})
      .time_since_epoch()
      .count();
}

}  // namespace

// Returns Unix seconds, or nullopt for any text that does not fit the form exactly. The length is
// tested first because the code below indexes fixed positions; t[16] is read only when there are
// 19 characters.
std::optional<int64_t> parse_utc_minute_text(std::string_view t) {
  // "YYYY-MM-DD", then "T" or " ", then "HH:MM", then optionally ":SS"; read as UTC.
  if (t.size() != 16 && t.size() != 19) return std::nullopt;
  // Takes digits only, so signs and blanks that a library parser might accept, as in "+5" or " 5",
  // are refused.
  auto digits = [&](size_t at, size_t n) -> std::optional<int> {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ') || t[13] != ':') return std::nullopt;
  if (t.size() == 19 && t[16] != ':') return std::nullopt;
  const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2);
  const auto sec = t.size() == 19 ? digits(17, 2) : std::optional<int>(0);
  // Years before 1970 are refused, which keeps the result from going negative.
  if (!y || !mo || !d || !h || !mi || !sec || *y < 1970) return std::nullopt;
  // Hour 24 and leap second 60 are refused as well.
  if (*h > 23 || *mi > 59 || *sec > 59) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{*y}, std::chrono::month(static_cast<unsigned>(*mo)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  // Catches what the digit checks let through: month 13, day 0, or 29 February outside a leap year
  // (2023-02-29 fails, 2024-02-29 passes).
  if (!ymd.ok()) return std::nullopt;
  // For "1970-01-02T01:30" this is 1 * 86400 + 1 * 3600 + 30 * 60 + 0 = 91800.
  return days_from_civil(*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d)) * k_day + *h * 3600 +
         *mi * 60 + *sec;
}

namespace {

// The checked form of a broadcast, shared by create and update. An empty starts_at or ends_at is
// stored as NULL, which active_broadcasts reads as no limit on that side.
struct BroadcastInput {
  std::string type, title, body;
  std::optional<int64_t> starts_at, ends_at;
  bool active = true;
};

// Times are UTC, as every time this server answers: "YYYY-MM-DDTHH:MM" (the console's editor),
// or the server's own "YYYY-MM-DD HH:MM:SS"; null for no start or no end.
std::optional<int64_t> read_time(const Fields& f, const char* name) {
  auto text = f.opt_text(name, 40);
  if (!text) return std::nullopt;
  auto at = parse_utc_minute_text(*text);
  if (!at)
    fail(400, "invalid_field",
         std::string(name) + " must be a UTC time as YYYY-MM-DDTHH:MM or YYYY-MM-DD HH:MM:SS");
  return at;
}

// Reads the complete set of members for both create and update. An update therefore replaces
// everything: a time left out becomes NULL, and active left out becomes true.
BroadcastInput read_broadcast(Context& ctx) {
  auto f = ctx.fields();
  BroadcastInput b;
  b.type = f.choice("type", {"promo", "alert", "update"});
  b.title = f.text("title", 200);
  b.body = f.text("body", 4000);
  b.starts_at = read_time(f, "starts_at");
  b.ends_at = read_time(f, "ends_at");
  b.active = f.opt_boolean("active").value_or(true);
  // Equal times are refused too, since a window that ends the moment it starts would never show.
  // With only one end given there is nothing to compare.
  if (b.starts_at && b.ends_at && *b.ends_at <= *b.starts_at)
    fail(400, "invalid_field", "ends_at must be after starts_at");
  return b;
}

// What the audit entry records of a broadcast. The body is left out; times are written as UTC
// text, or null where that side is open.
nlohmann::json broadcast_details(const BroadcastInput& b) {
  return {{"type", b.type},
          {"title", b.title},
          {"starts_at", b.starts_at ? nlohmann::json(utc_text(*b.starts_at)) : nlohmann::json(nullptr)},
          {"ends_at", b.ends_at ? nlohmann::json(utc_text(*b.ends_at)) : nlohmann::json(nullptr)},
          {"active", b.active}};
}

// Lists the inactive and expired broadcasts as well, newest first. read_count is the number of
// users' dismissals, so someone who saw a broadcast without dismissing it is not counted.
HttpResponse broadcasts(Context& ctx) {
  nlohmann::json out = nlohmann::json::array();
  auto s = ctx.db().query(
      "SELECT b.id, b.type, b.title, b.body, b.starts_at, b.ends_at, b.active, (SELECT COUNT(*) FROM "
      "broadcast_dismissals d WHERE d.broadcast_id = b.id) FROM broadcasts b ORDER BY b.id DESC");
  while (s.next())
    out.push_back({{"id", s.i64(0)},
                   {"type", s.text(1)},
                   {"title", s.text(2)},
                   {"body", s.text(3)},
                   {"starts_at", s.j_time(4)},
                   {"ends_at", s.j_time(5)},
                   {"active", s.boolean(6)},
                   {"read_count", s.i64(7)}});
  return ok({{"broadcasts", out}});
}

HttpResponse broadcast_create(Context& ctx) {
  const auto b = read_broadcast(ctx);
  auto& c = ctx.db();
  // The insert and its audit entry are committed together. The input is read before this point, so
  // a bad request fails without opening a transaction.
  Transaction tx(c);
  const int64_t id = c.insert(
      "INSERT INTO broadcasts (type, title, body, starts_at, ends_at, active, created_at) VALUES (?, ?, ?, "
      "?, ?, ?, ?) RETURNING id",
      b.type, b.title, b.body, b.starts_at, b.ends_at, b.active, ctx.now());
  audit(ctx, {"broadcast_create", "broadcast:" + std::to_string(id), std::nullopt, broadcast_details(b)});
  tx.commit();
  return ok({{"ok", true}, {"id", id}});
}

HttpResponse broadcast_update(Context& ctx) {
  const int64_t id = ctx.fields().integer("id");
  const auto b = read_broadcast(ctx);
  auto& c = ctx.db();
  Transaction tx(c);
  c.exec(
      "UPDATE broadcasts SET type = ?, title = ?, body = ?, starts_at = ?, ends_at = ?, active = ? WHERE id "
      "= ?",
      b.type, b.title, b.body, b.starts_at, b.ends_at, b.active, id);
  // No row matched the id. Failing here, ahead of audit and commit, keeps a change that never
  // happened out of the audit log.
  if (c.changes() == 0) fail(404, "broadcast_not_found", "No such broadcast");
  audit(ctx, {"broadcast_update", "broadcast:" + std::to_string(id), std::nullopt, broadcast_details(b)});
  tx.commit();
  return ok();
}

// Sets the state that was sent rather than flipping the stored one, so a repeated request ends in
// the same state. Dismissals stay: a broadcast switched on again remains hidden from users who
// dismissed it earlier.
HttpResponse broadcast_toggle(Context& ctx) {
  auto f = ctx.fields();
  const int64_t id = f.integer("id");
  const bool active = f.boolean("active");
  auto& c = ctx.db();
  Transaction tx(c);
  c.exec("UPDATE broadcasts SET active = ? WHERE id = ?", active, id);
  if (c.changes() == 0) fail(404, "broadcast_not_found", "No such broadcast");
  audit(ctx, {"broadcast_toggle", "broadcast:" + std::to_string(id), std::nullopt, {{"active", active}}});
  tx.commit();
  return ok();
}

}  // namespace

// The figures and the list are GET routes, the three changes POST; all of them ask for
// Access::admin.
void register_admin_activity_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/api/admin/stats", Access::admin, stats);
  r.add("GET", "/api/admin/analytics/live", Access::admin, analytics_live);
  r.add("GET", "/api/admin/analytics/daily", Access::admin, analytics_daily);
  r.add("GET", "/api/admin/analytics/countries", Access::admin, analytics_countries);
  r.add("GET", "/api/admin/broadcasts", Access::admin, broadcasts);
  r.add("POST", "/api/admin/broadcasts/create", Access::admin, broadcast_create);
  r.add("POST", "/api/admin/broadcasts/update", Access::admin, broadcast_update);
  r.add("POST", "/api/admin/broadcasts/toggle", Access::admin, broadcast_toggle);
}

}  // namespace varnel
