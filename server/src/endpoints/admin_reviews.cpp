// Operator console, reviews page: every review with its author, the pending count, approving or
// rejecting a pending review, and the public reply.
#include "admin_gate.hpp"
#include "app.hpp"
#include "endpoints.hpp"

namespace varnel {

namespace {

// Lists reviews, counts the pending ones, and lets an operator decide or answer them. `approve`
// and `reject` differ only in the status they hand to `decide`. `decide` and `reply` follow one
// path: open a transaction, read the review through `review_state`, write, audit, commit, so the
// change and its audit row land together. A reply is spread over two tables, with its text and
// signature in `reviews` and its time in `review_replies`, and both have to be changed in the same
// transaction.
constexpr int64_t k_list_limit = 500;
constexpr const char* k_reply_by = "Varnel team";

HttpResponse reviews(Context& ctx) {
  const auto status = ctx.query("status");
  if (status && !status->empty() && *status != "pending" && *status != "approved" && *status != "rejected")
    fail(400, "invalid_field", "status must be pending, approved or rejected");
  // An empty `status` parameter reads as no filter, just like an absent one.
  const std::optional<std::string> only = status && !status->empty() ? status : std::nullopt;
  nlohmann::json out = nlohmann::json::array();
  // The LEFT JOIN keeps reviews without a reply row; an inner join there would drop them from the
  // list.
  auto s = ctx.db().query(
      "SELECT r.id, TRIM(u.first_name || ' ' || u.last_name), u.email, u.country_name, r.rating, r.body, "
      "r.image_path, r.created_at, r.status, r.admin_reply, r.admin_reply_by, rr.replied_at FROM reviews r "
      "JOIN users u ON u.id = r.user_id LEFT JOIN review_replies rr ON rr.review_id = r.id WHERE (CAST(? AS "
      "TEXT) IS NULL "
      "OR r.status = ?) ORDER BY r.id DESC LIMIT ?",
      only, only, k_list_limit);
  while (s.next()) {
    nlohmann::json r = {
        {"id", s.i64(0)},     {"name", s.text(1)}, {"email", s.text(2)},        {"country_name", s.j_text(3)},
        {"rating", s.i64(4)}, {"body", s.text(5)}, {"created_at", s.j_time(7)}, {"status", s.text(8)}};
    // From here on a NULL column leaves its member out of the answer, so a client tests for
    // presence rather than for null.
    if (!s.is_null(6)) r["image_path"] = s.text(6);
    if (!s.is_null(9)) r["admin_reply"] = s.text(9);
    if (!s.is_null(10)) r["admin_reply_by"] = s.text(10);
    if (!s.is_null(11)) r["admin_reply_at"] = s.j_time(11);
    out.push_back(std::move(r));
  }
  return ok({{"reviews", out}});
}

HttpResponse pending_count(Context& ctx) {
  auto s = ctx.db().query("SELECT COUNT(*) FROM reviews WHERE status = 'pending'");
  // COUNT(*) yields one row even for an empty table, so the result of `next` needs no check.
  s.next();
  return ok({{"count", s.i64(0)}});
}

// The review's author and status; 404 when there is no such review.
std::pair<int64_t, std::string> review_state(Connection& c, int64_t id) {
  auto s = c.query("SELECT user_id, status FROM reviews WHERE id = ?", id);
  if (!s.next()) fail(404, "review_not_found", "No such review");
  return {s.i64(0), s.text(1)};
}

// Only a pending review is decided; deciding again needs a new review.
HttpResponse decide(Context& ctx, const char* status) {
  const int64_t id = ctx.fields().integer("id");
  auto& c = ctx.db();
  Transaction tx(c);
  // The author goes into the audit row as its target user, which makes the decision appear on that
  // user's detail page.
  const auto [author, current] = review_state(c, id);
  if (current != "pending")
    fail(409, "review_not_pending", "Only a pending review can be approved or rejected");
  c.exec("UPDATE reviews SET status = ?, updated_at = ? WHERE id = ? AND status = 'pending'", status,
         ctx.now(), id);
  audit(ctx, {std::string("review_") + (std::string(status) == "approved" ? "approve" : "reject"),
              "review:" + std::to_string(id),
              author,
              {{"old", current}, {"new", status}}});
  tx.commit();
  return ok();
}

HttpResponse approve(Context& ctx) { return decide(ctx, "approved"); }
HttpResponse reject(Context& ctx) { return decide(ctx, "rejected"); }

// A blank reply removes the reply.
HttpResponse reply(Context& ctx) {
  auto f = ctx.fields();
  const int64_t id = f.integer("id");
  const auto text = f.opt_text("reply", 4000);
  if (text && !valid_utf8(*text)) fail(400, "invalid_field", "reply must be UTF-8");
  auto& c = ctx.db();
  Transaction tx(c);
  const auto [author, current] = review_state(c, id);
  auto old = c.query("SELECT admin_reply FROM reviews WHERE id = ?", id);
  // `review_state` has just found this row in the same transaction, so it is there to read.
  old.next();
  // Must be taken before the UPDATE below, or the audit would record the new text as the old one.
  const nlohmann::json before = old.j_text(0);
  old.run();
  // `text` is bound twice: as the reply itself, and in the CASE that clears the signature when the
  // reply is removed.
  c.exec(
      "UPDATE reviews SET admin_reply = ?, admin_reply_by = CASE WHEN CAST(? AS TEXT) IS NULL THEN NULL ELSE "
      "? END, "
      "updated_at = ? WHERE id = ?",
      text, text, k_reply_by, ctx.now(), id);
  // Saving over an existing reply replaces its time, so `replied_at` is the time of the latest
  // save, not of the first reply.
  if (text)
    c.exec(
        "INSERT INTO review_replies (review_id, replied_at) VALUES (?, ?) ON CONFLICT(review_id) DO UPDATE "
        "SET "
        "replied_at = excluded.replied_at",
        id, ctx.now());
  else c.exec("DELETE FROM review_replies WHERE review_id = ?", id);
  audit(ctx,
        {"review_reply", "review:" + std::to_string(id), author, {{"old", before}, {"new", opt_json(text)}}});
  tx.commit();
  return ok();
}

}  // namespace

void register_admin_review_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/api/admin/reviews", Access::admin, reviews);
  r.add("GET", "/api/admin/reviews/pending_count", Access::admin, pending_count);
  r.add("POST", "/api/admin/reviews/approve", Access::admin, approve);
  r.add("POST", "/api/admin/reviews/reject", Access::admin, reject);
  r.add("POST", "/api/admin/reviews/reply", Access::admin, reply);
}

}  // namespace varnel
