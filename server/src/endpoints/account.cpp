// Account status, documents, broadcasts and the favourite market.
#include "app.hpp"
#include "account_status.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"

namespace varnel {

namespace {

// Answers what a user's client asks about the account and stores what the user sends back.
// account_status_json gathers status, user data, broadcasts and favourite market in one object; a
// row added by broadcast_dismiss takes that broadcast out of the user's later answers. The
// document handlers share document_kind and current_document, so reading and accepting both work
// on the highest version of a kind. A client fetches a document, sends back the version it was
// given, and is refused if a newer one has appeared meanwhile. Rows are written for ctx.me(), not
// for a user id taken from the request.
nlohmann::json active_broadcasts(Connection& c, int64_t user_id, int64_t now) {
  nlohmann::json list = nlohmann::json::array();
  // The time window is half open: with starts_at 100 and ends_at 200 a broadcast shows at 100 and
  // at 199, but not at 200. A NULL leaves that side unbounded.
  auto s = c.query(
      "SELECT b.id, b.type, b.title, b.body, b.starts_at, b.ends_at FROM broadcasts b "
      "WHERE b.active = 1 AND (b.starts_at IS NULL OR b.starts_at <= ?) AND (b.ends_at IS NULL OR b.ends_at "
      "> ?) "
      "AND NOT EXISTS (SELECT 1 FROM broadcast_dismissals d WHERE d.broadcast_id = b.id AND d.user_id = ?) "
      "ORDER BY b.id DESC",
      now, now, user_id);
  while (s.next())
    list.push_back({{"id", s.i64(0)},
                    {"type", s.text(1)},
                    {"title", s.text(2)},
                    {"body", s.text(3)},
                    {"starts_at", s.j_time(4)},
                    {"ends_at", s.j_time(5)}});
  return list;
}

}  // namespace

nlohmann::json account_status_json(Connection& c, const User& me, int64_t now) {
  // A suspended user gets an empty broadcasts array, so the member is present either way. The "0"
  // in front of config_version lets an empty setting parse as 0 instead of making stoll throw;
  // "12" becomes "012" and still reads as 12, since stoll works in base 10.
  nlohmann::json out = {
      {"status", me.status},
      {"user", user_json(me)},
      {"broadcasts", me.suspended() ? nlohmann::json::array() : active_broadcasts(c, me.id, now)},
      {"favorite_symbol",
       me.favorite_symbol ? nlohmann::json(*me.favorite_symbol) : nlohmann::json("BOOM500")},
      {"config_version", std::stoll("0" + setting(c, "config_version"))}};
  if (me.role == "demo") out["sim_account"] = sim_account_json(c, me.id);
  return out;
}

namespace {

HttpResponse account_status(Context& ctx) { return ok(account_status_json(ctx.db(), ctx.me(), ctx.now())); }

struct Document {
  int64_t version;
  std::string title;
  std::string content;
  int64_t created_at;
};

// The version in force is simply the highest one stored; nullopt means that no version of this
// kind exists.
std::optional<Document> current_document(Connection& c, const std::string& kind) {
  auto s = c.query(
      "SELECT version, title, content, created_at FROM document_versions WHERE kind = ? ORDER BY version "
      "DESC LIMIT 1",
      kind);
  if (!s.next()) return std::nullopt;
  return Document{s.i64(0), s.text(1), s.text(2), s.i64(3)};
}

// A missing or empty key is a bad request (400), an unknown one a missing document (404). A new
// kind of document has to be added here before either handler accepts it.
std::string document_kind(const std::optional<std::string>& key) {
  if (!key || key->empty()) fail(400, "invalid_field", "key is required");
  if (*key != "terms" && *key != "privacy") fail(404, "document_not_found", "No such document");
  return *key;
}

HttpResponse documents_get(Context& ctx) {
  const std::string kind = document_kind(ctx.query("key"));
  auto& c = ctx.db();
  auto doc = current_document(c, kind);
  if (!doc) fail(404, "document_not_found", "No such document");
  // Looks for an acceptance of exactly this version, so publishing a new version turns accepted
  // back to false.
  auto s = c.query("SELECT 1 FROM document_acceptances WHERE user_id = ? AND kind = ? AND version = ?",
                   ctx.me().id, kind, doc->version);
  const bool accepted = s.next();
  return ok({{"key", kind},
             {"title", doc->title},
             {"content", doc->content},
             {"version", doc->version},
             {"updated_at", utc_text(doc->created_at)},
             {"accepted", accepted}});
}

HttpResponse documents_accept(Context& ctx) {
  auto f = ctx.fields();
  const int64_t version = f.integer("version");
  // Unlike documents_get, a missing key is allowed here and means the terms.
  const std::string kind = document_kind(f.opt_text("key", 20).value_or("terms"));
  auto& c = ctx.db();
  auto doc = current_document(c, kind);
  if (!doc) fail(404, "document_not_found", "No such document");
  // Accepting an older text must not count as accepting the one in force.
  if (version != doc->version)
    fail(409, "document_version_changed",
         "A newer version was published - please review it and accept again");
  // Accepting the same version again still answers ok; where the row exists already, it keeps its
  // first accepted_at.
  c.exec(
      "INSERT INTO document_acceptances (user_id, kind, version, accepted_at) VALUES (?, ?, ?, ?) ON "
      "CONFLICT DO "
      "NOTHING",
      ctx.me().id, kind, version, ctx.now());
  return ok({{"ok", true}, {"key", kind}, {"version", version}});
}

HttpResponse broadcast_dismiss(Context& ctx) {
  const int64_t id = ctx.fields().integer("broadcast_id");
  auto& c = ctx.db();
  // Checked first so that an unknown id answers 404 and leaves no dismissal behind.
  auto s = c.query("SELECT 1 FROM broadcasts WHERE id = ?", id);
  if (!s.next()) fail(404, "broadcast_not_found", "No such broadcast");
  s.run();
  c.exec(
      "INSERT INTO broadcast_dismissals (user_id, broadcast_id, dismissed_at) VALUES (?, ?, ?) ON CONFLICT "
      "DO "
      "NOTHING",
      ctx.me().id, id, ctx.now());
  return ok();
}

HttpResponse favorite_symbol(Context& ctx) {
  const std::string symbol = ctx.fields().text("symbol", 20);
  if (!is_market_code(symbol)) fail(400, "invalid_symbol", "Unknown market");
  ctx.db().exec("UPDATE users SET favorite_symbol = ? WHERE id = ?", symbol, ctx.me().id);
  return ok({{"ok", true}, {"favorite_symbol", symbol}});
}

}  // namespace

// A suspended user can still read the status and the documents; the three routes that write ask
// for Access::user.
void register_account_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/api/account/status", Access::even_suspended, account_status);
  r.add("GET", "/api/documents", Access::even_suspended, documents_get);
  r.add("POST", "/api/documents/accept", Access::user, documents_accept);
  r.add("POST", "/api/broadcasts/dismiss", Access::user, broadcast_dismiss);
  r.add("POST", "/api/dashboard/favorite_symbol", Access::user, favorite_symbol);
}

}  // namespace varnel
