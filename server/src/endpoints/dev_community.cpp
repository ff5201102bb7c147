// Development stand-ins for the support desk, the Telegram bot, review moderation and the
// operator's demo signal, so tests can drive both sides of a flow.
#include "app.hpp"
#include "community.hpp"
#include "endpoints.hpp"

namespace varnel {

namespace {

// Directions are seen from the user's side: a desk reply is stored as 'in', while the user's own
// messages are 'out'. The reply starts as delivered and read by staff, since staff wrote it.
HttpResponse support_reply(Context& ctx) {
  auto f = ctx.fields();
  const int64_t conversation_id = f.integer("conversation_id");
  const std::string body = f.text("body", 4000);
  auto& c = ctx.db();
  // Checked before the insert so that an unknown conversation gets a plain 404 and no message is
  // written for it.
  auto s = c.query("SELECT 1 FROM support_conversations WHERE id = ?", conversation_id);
  if (!s.next()) fail(404, "conversation_not_found", "No such conversation");
  s.run();
  const int64_t id = c.insert(
      "INSERT INTO support_messages (conversation_id, direction, body, delivered, read_by_staff, created_at) "
      "VALUES (?, 'in', ?, 1, 1, ?) RETURNING id",
      conversation_id, body, ctx.now());
  // Answering counts as having read the conversation, so all of the user's messages in it are
  // marked as read by staff.
  c.exec("UPDATE support_messages SET read_by_staff = 1 WHERE conversation_id = ? AND direction = 'out'",
         conversation_id);
  c.exec("UPDATE support_conversations SET updated_at = ? WHERE id = ?", ctx.now(), conversation_id);
  return ok(support_message_json(c, id));
}

HttpResponse moderate_review(Context& ctx) {
  auto f = ctx.fields();
  const int64_t id = f.integer("id");
  const std::string status = f.choice("status", {"pending", "approved", "rejected"});
  const auto reply = f.opt_text("reply", 4000);
  auto& c = ctx.db();
  // The check for another live review and the status change share one transaction; both refusals
  // below leave before the commit.
  Transaction tx(c);
  // Rejecting can't create a second live review, so it skips the check. Otherwise `r` is the
  // review being moderated and `o` any other by its author: if 7 is rejected and 9 is pending,
  // approving 7 finds 9 and is refused. An unknown id joins to nothing here and is caught after
  // the update.
  if (status != "rejected") {
    // Bringing back a rejected review must not give its author a second live one.
    auto other = c.query(
        "SELECT 1 FROM reviews o JOIN reviews r ON r.user_id = o.user_id WHERE r.id = ? AND o.id != r.id "
        "AND o.status != 'rejected'",
        id);
    if (other.next()) fail(409, "review_exists", "The author already has another pending or approved review");
  }
  // Without a reply, the stored reply and its signature both stay; with one, both are replaced.
  // That is why `reply` is bound twice.
  c.exec(
      "UPDATE reviews SET status = ?, admin_reply = COALESCE(?, admin_reply), "
      "admin_reply_by = CASE WHEN CAST(? AS TEXT) IS NULL THEN admin_reply_by ELSE 'Varnel team' END, "
      "updated_at = ? WHERE "
      "id = ?",
      status, reply, reply, ctx.now(), id);
  // The update doubles as the existence test: no changed row means that no review has this id.
  if (c.changes() == 0) fail(404, "review_not_found", "No such review");
  tx.commit();
  return ok();
}

HttpResponse demo_trigger(Context& ctx) {
  auto user = find_user_by_email(ctx.db(), ctx.params().at(0));
  if (!user) fail(404, "user_not_found", "No such user");
  const std::string symbol = ctx.fields().text("symbol", 20);
  // This must come before the direction is chosen, because the choice below takes every symbol
  // that does not begin with BOOM as a downward market.
  if (!is_market_code(symbol)) fail(400, "invalid_symbol", "Unknown market");
  // Boom markets spike up, Crash markets down.
  const std::string direction = symbol.rfind("BOOM", 0) == 0 ? "up" : "down";
  auto& c = ctx.db();
  const int64_t id = c.insert(
      "INSERT INTO demo_triggers (user_id, symbol, direction, created_at) VALUES (?, ?, ?, ?) RETURNING id",
      user->id, symbol, direction, ctx.now());
  return ok({{"id", id}, {"symbol", symbol}, {"direction", direction}});
}

}  // namespace

void register_dev_community_routes(App& app) {
  auto& r = app.router();
  r.add("POST", "/dev/support/reply", Access::dev, support_reply);
  r.add("POST", "/dev/telegram/start", Access::dev, telegram_start);
  r.add("POST", "/dev/reviews/moderate", Access::dev, moderate_review);
  r.add("POST", "/dev/users/*/demo_trigger", Access::dev, demo_trigger);
}

}  // namespace varnel
