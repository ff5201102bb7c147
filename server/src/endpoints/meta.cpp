// Open meta requests, the update check, public statistics and telemetry.
#include <sstream>

#include "app.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"
#include "retention.hpp"

namespace varnel {

namespace {

// A presence beat arrives every 45 s; two missed beats mean the user is gone.
constexpr int64_t k_online_window = 120;

// The leading "0" makes an absent or empty setting read as 0 instead of making `stoll` throw. It
// does not change other values: "17" becomes "017", which is still read as decimal 17.
HttpResponse meta_version(Context& ctx) {
  return ok({{"config_version", std::stoll("0" + setting(ctx.db(), "config_version"))}});
}

// An address with no known country is a normal answer with both fields null, not an error. The
// `trust_proxy` setting takes part in deciding which address counts as the caller's.
HttpResponse detect_country(Context& ctx) {
  const auto& app = ctx.app();
  const auto country = app.countries().lookup(caller_address(ctx.req(), app.config().trust_proxy));
  if (!country) return ok({{"code", nullptr}, {"name", nullptr}});
  return ok({{"code", country->code}, {"name", country->name}});
}

// Contacts whose setting is absent or empty are left out of the answer, so clients must treat each
// key as optional.
HttpResponse contacts(Context& ctx) {
  auto& c = ctx.db();
  nlohmann::json out = nlohmann::json::object();
  const std::pair<const char*, const char*> keys[] = {
      {"telegram", "telegram_url"}, {"email", "support_email"}, {"whatsapp", "whatsapp_url"}};
  for (auto [name, key] : keys)
    if (auto v = setting(c, key); !v.empty()) out[name] = v;
  return ok(out);
}

// Dotted numeric versions ("0.3.0"); none when a part is not a number.
std::optional<std::vector<int64_t>> version_parts(const std::string& v) {
  // "0.3.0" becomes {0, 3, 0}. One bad or negative part rejects the whole text, so the caller
  // never compares a half-read version.
  std::vector<int64_t> parts;
  std::stringstream ss(v);
  std::string part;
  while (std::getline(ss, part, '.')) {
    auto n = parse_int(part);
    if (!n || *n < 0) return std::nullopt;
    parts.push_back(*n);
  }
  // `getline` yields no empty part after a final dot, so "1.2." would otherwise pass as {1, 2}.
  // Empty input has no parts and is caught first, which keeps `back` from being called on an empty
  // string.
  if (parts.empty() || v.back() == '.') return std::nullopt;
  return parts;
}

// Compares from the left as numbers, with missing parts read as 0: 0.10 is newer than 0.9, while
// 1.2 and 1.2.0 are equal and neither is newer.
bool newer(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const int64_t x = i < a.size() ? a[i] : 0;
    const int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

HttpResponse updates_check(Context& ctx) {
  const auto current = ctx.query("current_version");
  if (!current || current->empty()) fail(400, "invalid_field", "current_version is required");
  const auto have = version_parts(*current);
  if (!have) fail(400, "invalid_field", "current_version must look like 1.2.3");
  const auto& cfg = ctx.app().config();
  nlohmann::json out = nlohmann::json::object();
  // An empty object means there is nothing to update to. The same answer is given when the
  // configured release version can't be parsed, so a server without a release needs no special
  // case.
  if (auto release = version_parts(cfg.release_version); release && newer(*release, *have)) {
    out["version"] = cfg.release_version;
    out["download_url"] =
        cfg.release_download_url.empty() ? nlohmann::json(nullptr) : nlohmann::json(cfg.release_download_url);
    out["release_url"] = cfg.release_url.empty() ? nlohmann::json(nullptr) : nlohmann::json(cfg.release_url);
  }
  return ok(out);
}

// A user beating from several devices counts once. The window is strict: a last beat 119 seconds
// ago counts, one exactly 120 seconds ago does not.
HttpResponse stats_public(Context& ctx) {
  auto& c = ctx.db();
  // Counted like the traders in the total: operators at the console are present, but no traders.
  auto active = c.query(
      "SELECT COUNT(DISTINCT p.user_id) FROM presence p JOIN users u ON u.id = p.user_id "
      "WHERE p.last_beat > ? AND u.role != 'admin'",
      ctx.now() - k_online_window);
  // A COUNT without grouping yields exactly one row, even over empty tables, so the result of
  // `next` needs no test here or for the total.
  active.next();
  const int64_t active_users = active.i64(0);
  active.run();
  auto total = c.query("SELECT COUNT(*) FROM users WHERE role != 'admin'");
  total.next();
  return ok({{"active_users", active_users},
             {"total_users", total.i64(0)},
             {"dashboard_video_url", setting(c, "dashboard_video_url")}});
}

HttpResponse telemetry(Context& ctx) {
  auto f = ctx.fields();
  const std::string event = f.text("event", 100);
  const auto details = f.opt_text("details", 16 * 1024);
  ctx.db().exec("INSERT INTO telemetry (user_id, event, details, created_at) VALUES (?, ?, ?, ?)",
                ctx.me().id, event, details, ctx.now());
  // Cleanup runs after each stored event, so the retention rule is applied as the table grows.
  sweep_expired(ctx.db(), Kept::telemetry, ctx.now());
  return ok();
}

}  // namespace

// Telemetry alone asks for a signed-in user, because its rows carry the user's id; the other
// handlers never read `ctx.me()`.
void register_meta_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/api/meta/version", Access::open, meta_version);
  r.add("GET", "/api/meta/detect_country", Access::open, detect_country);
  r.add("GET", "/api/meta/contacts", Access::open, contacts);
  r.add("GET", "/api/updates/check", Access::open, updates_check);
  r.add("GET", "/api/stats/public", Access::open, stats_public);
  r.add("POST", "/api/telemetry", Access::user, telemetry);
}

}  // namespace varnel
