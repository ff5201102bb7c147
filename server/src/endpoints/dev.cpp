// Loopback-only development endpoints (enabled by --dev) that stand in for the operator console and
// the outside world in tests: read the outbox, suspend users, publish documents, move the clock.
#include "app.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"

namespace varnel {

namespace {

// Takes the address from the first `*` of the matched route, so it fits only routes whose first
// wildcard is an e-mail. `fail` does not return, which is why the user can be dereferenced without
// a further test.
User user_by_path_email(Context& ctx) {
  auto user = find_user_by_email(ctx.db(), ctx.params().at(0));
  if (!user) fail(404, "user_not_found", "No such user");
  return *user;
}

HttpResponse outbox(Context& ctx) {
  auto& c = ctx.db();
  nlohmann::json list = nlohmann::json::array();
  const auto to = ctx.query("to");
  // `to` is bound twice, once for each placeholder. Without it the null test holds and every
  // message is listed; with it the recipient is matched regardless of case. Rows come oldest
  // first.
  auto s = c.query(
      "SELECT id, channel, recipient, subject, body, created_at FROM outbox WHERE CAST(? AS TEXT) IS NULL OR "
      "lower(recipient) = "
      "lower(?) ORDER BY id",
      to, to);
  while (s.next())
    list.push_back({{"id", s.i64(0)},
                    {"channel", s.text(1)},
                    {"to", s.text(2)},
                    {"subject", s.text(3)},
                    {"body", s.text(4)},
                    {"created_at", utc_text(s.i64(5))}});
  return ok({{"messages", list}});
}

HttpResponse suspend(Context& ctx) {
  const User u = user_by_path_email(ctx);
  // A request without the field suspends the user; only an explicit false sets the account back to
  // active.
  const bool on = ctx.fields().opt_boolean("suspend").value_or(true);
  ctx.db().exec("UPDATE users SET status = ? WHERE id = ?", on ? "suspended" : "active", u.id);
  return ok({{"ok", true}, {"status", on ? "suspended" : "active"}});
}

HttpResponse publish_document(Context& ctx) {
  const std::string kind = ctx.params().at(0);
  if (kind != "terms" && kind != "privacy") fail(404, "document_not_found", "No such document");
  auto& c = ctx.db();
  const auto content = ctx.fields().opt_text("content", 200000);
  // Reading the latest version, inserting its successor and bumping the configuration version form
  // one transaction, so the new number and the document it announces become visible together.
  Transaction tx(c);
  auto s = c.query(
      "SELECT version, title, content FROM document_versions WHERE kind = ? ORDER BY version DESC LIMIT 1",
      kind);
  // This route only adds to an existing document: a kind that has no version yet is answered with
  // 404, as there is no title to carry over.
  if (!s.next()) fail(404, "document_not_found", "No such document");
  // If the latest stored version is 3, the new row gets 4; earlier versions stay as they are.
  const int64_t version = s.i64(0) + 1;
  const std::string title = s.text(1);
  // Without `content` the latest text is repeated, so a test can force a new version without
  // changing the wording. The title is carried over in both cases.
  const std::string text = content.value_or(s.text(2));
  s.run();
  c.exec("INSERT INTO document_versions (kind, version, title, content, created_at) VALUES (?, ?, ?, ?, ?)",
         kind, version, title, text, ctx.now());
  bump_config_version(c);
  tx.commit();
  return ok({{"key", kind}, {"version", version}});
}

HttpResponse create_broadcast(Context& ctx) {
  auto f = ctx.fields();
  const std::string type = f.choice("type", {"promo", "alert", "update"});
  const std::string title = f.text("title", 160);
  const std::string body = f.text("body", 10000);
  const auto starts_in = f.opt_integer("starts_in_seconds");
  const auto ends_in = f.opt_integer("ends_in_seconds");
  auto& c = ctx.db();
  const int64_t now = ctx.now();
  // Offsets count from the server clock: with now at 1000, `starts_in_seconds` 60 stores 1060. An
  // absent offset is stored as null, not as the current time.
  const int64_t id = c.insert(
      "INSERT INTO broadcasts (type, title, body, starts_at, ends_at, active, created_at) VALUES (?, ?, ?, "
      "?, ?, 1, ?) RETURNING id",
      type, title, body, starts_in ? std::optional<int64_t>(now + *starts_in) : std::nullopt,
      ends_in ? std::optional<int64_t>(now + *ends_in) : std::nullopt, now);
  bump_config_version(c);
  return ok({{"id", id}});
}

HttpResponse advance_clock(Context& ctx) {
  const int64_t seconds = ctx.fields().integer("seconds");
  // The upper bound is 315,360,000 seconds, ten years of 365 days, and is itself allowed. Negative
  // values are refused, so this route never moves the clock back.
  if (seconds < 0 || seconds > 10LL * 365 * 86400) fail(400, "invalid_field", "seconds is out of range");
  ctx.app().clock().advance(seconds);
  return ok({{"now", utc_text(ctx.now())}});
}

}  // namespace

// Also registers the community and worker groups, so a single call adds all the development
// routes.
void register_dev_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/dev/outbox", Access::dev, outbox);
  r.add("POST", "/dev/users/*/suspend", Access::dev, suspend);
  r.add("POST", "/dev/documents/*/version", Access::dev, publish_document);
  r.add("POST", "/dev/broadcasts", Access::dev, create_broadcast);
  r.add("POST", "/dev/clock/advance", Access::dev, advance_clock);
  register_dev_community_routes(app);
  register_dev_worker_routes(app);
}

}  // namespace varnel
