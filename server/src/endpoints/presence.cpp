// Presence beats and goodbyes: who is online, for the public counters and the operator's view.
#include "app.hpp"
#include "endpoints.hpp"
#include "retention.hpp"

namespace varnel {

namespace {

// After this long without a beat, the next beat starts a new visit.
constexpr int64_t k_visit_gap = 120;
// Devices kept per user; a new one beyond them pushes out the longest silent (never the one beating).
constexpr int64_t k_devices_per_user = 20;

HttpResponse beat(Context& ctx) {
  auto f = ctx.fields();
  const std::string fingerprint = f.text("fingerprint", 100);
  const std::string state = f.choice("state", {"active", "idle"});
  const auto platform = f.opt_text("platform", 40);
  std::optional<std::string> deriv;
  // Missing members of the object are kept as nulls. If the object itself is missing, `deriv`
  // stays empty and the upsert below clears the stored summary, unlike `platform`, which keeps its
  // old value.
  if (const auto* d = f.opt_object("deriv")) {
    Fields df(*d);
    nlohmann::json summary = {{"loginid", opt_json(df.opt_text("loginid", 64))},
                              {"real_balance", opt_json(df.opt_number("real_balance"))},
                              {"real_currency", opt_json(df.opt_text("real_currency", 16))},
                              {"demo_balance", opt_json(df.opt_number("demo_balance"))}};
    deriv = summary.dump();
  }
  auto& c = ctx.db();
  const int64_t now = ctx.now();
  const int64_t me = ctx.me().id;
  // The lock is keyed by user, and the presence row, device trimming, activity day and last-active
  // time are committed together.
  Transaction tx(c, user_lock(me));
  // One row per user and device. With the last beat at 1000, a beat at 1120 continues the visit,
  // since 1000 is not below 1120 - 120; a beat at 1121 starts a new one and resets `started_at`.
  c.exec(
      "INSERT INTO presence (user_id, fingerprint, state, platform, started_at, last_beat, deriv_json) "
      "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(user_id, fingerprint) DO UPDATE SET state = excluded.state, "
      "platform = COALESCE(excluded.platform, presence.platform), deriv_json = excluded.deriv_json, "
      "started_at = CASE WHEN presence.last_beat < ? THEN excluded.started_at ELSE presence.started_at END, "
      "last_beat = excluded.last_beat",
      me, fingerprint, state, platform, now, now, deriv, now - k_visit_gap);
  // The subquery lists the devices to keep: the beating one first, then the most recently heard,
  // with the fingerprint settling ties. A 21st device therefore removes the one silent longest.
  c.exec(
      "DELETE FROM presence WHERE user_id = ? AND fingerprint NOT IN (SELECT fingerprint FROM presence WHERE "
      "user_id = ? ORDER BY CASE WHEN fingerprint = ? THEN 0 ELSE 1 END, last_beat DESC, fingerprint LIMIT "
      "?)",
      me, me, fingerprint, k_devices_per_user);
  // Many beats on one day leave a single row, so activity is counted in days and not in beats.
  c.exec("INSERT INTO activity_days (user_id, day) VALUES (?, ?) ON CONFLICT DO NOTHING", me, utc_day(now));
  c.exec("UPDATE users SET last_active = ? WHERE id = ?", now, me);
  tx.commit();
  // Runs after the commit, so the general cleanup does not lengthen the user's transaction.
  sweep_expired(c, Kept::presence, now);
  return ok();
}

// Removes only the device that says goodbye; the user stays online through any other. Repeating
// the call is harmless, and a later beat from this device inserts a fresh row and so starts a new
// visit.
HttpResponse bye(Context& ctx) {
  const std::string fingerprint = ctx.fields().text("fingerprint", 100);
  ctx.db().exec("DELETE FROM presence WHERE user_id = ? AND fingerprint = ?", ctx.me().id, fingerprint);
  return ok();
}

}  // namespace

void register_presence_routes(App& app) {
  auto& r = app.router();
  r.add("POST", "/api/presence/beat", Access::user, beat);
  r.add("POST", "/api/presence/bye", Access::user, bye);
}

}  // namespace varnel
