// Support conversations and messages. Messages the user writes are "out"; support's answers "in".
#include "app.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"
#include "community.hpp"

namespace varnel {

namespace {

constexpr int64_t k_poll_limit = 1000;

// The conversation, when it belongs to the user; 404 otherwise so ids of others reveal nothing.
void require_own_conversation(Connection& c, int64_t conversation_id, int64_t user_id) {
  auto s =
      c.query("SELECT 1 FROM support_conversations WHERE id = ? AND user_id = ?", conversation_id, user_id);
  if (!s.next()) fail(404, "conversation_not_found", "No such conversation");
}

nlohmann::json conversation_json(Connection& c, int64_t id) {
  auto s = c.query(
      "SELECT c.id, c.title, c.created_at, c.updated_at, "
      "(SELECT body FROM support_messages m WHERE m.conversation_id = c.id ORDER BY m.id DESC LIMIT 1), "
      "(SELECT COUNT(*) FROM support_messages m WHERE m.conversation_id = c.id AND m.direction = 'in' "
      "AND m.read_by_user = 0) FROM support_conversations c WHERE c.id = ?",
      id);
  if (!s.next()) return nullptr;
  return {{"id", s.i64(0)},
          {"title", s.text(1)},
          {"created_at", utc_text(s.i64(2))},
          {"updated_at", utc_text(s.i64(3))},
          {"preview", s.is_null(4) ? std::string() : s.text(4)},
          {"unread_count", s.i64(5)}};
}

HttpResponse poll(Context& ctx) {
  auto& c = ctx.db();
  const int64_t me = ctx.me().id;
  nlohmann::json messages = nlohmann::json::array();
  {
    auto s = c.query(
        "SELECT id FROM (SELECT m.id FROM support_messages m JOIN support_conversations c ON c.id = "
        "m.conversation_id "
        "WHERE c.user_id = ? ORDER BY m.id DESC LIMIT ?) AS newest ORDER BY id",
        me, k_poll_limit);
    std::vector<int64_t> ids;
    while (s.next()) ids.push_back(s.i64(0));
    s.run();
    for (auto id : ids) messages.push_back(support_message_json(c, id));
  }
  auto unread = c.query(
      "SELECT COUNT(*) FROM support_messages m JOIN support_conversations c ON c.id = m.conversation_id "
      "WHERE c.user_id = ? AND m.direction = 'in' AND m.read_by_user = 0",
      me);
  unread.next();
  return ok({{"messages", messages}, {"unread_count", unread.i64(0)}});
}

HttpResponse conversations(Context& ctx) {
  auto& c = ctx.db();
  std::vector<int64_t> ids;
  {
    auto s =
        c.query("SELECT id FROM support_conversations WHERE user_id = ? ORDER BY updated_at DESC, id DESC",
                ctx.me().id);
    while (s.next()) ids.push_back(s.i64(0));
  }
  nlohmann::json list = nlohmann::json::array();
  for (auto id : ids) list.push_back(conversation_json(c, id));
  return ok({{"conversations", list}});
}

HttpResponse create(Context& ctx) {
  const std::string title = ctx.fields().text("title", 120);
  auto& c = ctx.db();
  const int64_t id = c.insert(
      "INSERT INTO support_conversations (user_id, title, created_at, updated_at) VALUES (?, ?, ?, ?) "
      "RETURNING id",
      ctx.me().id, title, ctx.now(), ctx.now());
  return ok(conversation_json(c, id));
}

HttpResponse rename(Context& ctx) {
  auto f = ctx.fields();
  const int64_t id = f.integer("id");
  const std::string title = f.text("title", 120);
  auto& c = ctx.db();
  require_own_conversation(c, id, ctx.me().id);
  c.exec("UPDATE support_conversations SET title = ? WHERE id = ?", title, id);
  return ok(conversation_json(c, id));
}

HttpResponse send(Context& ctx) {
  auto f = ctx.fields();
  const int64_t conversation_id = f.integer("conversation_id");
  const std::string body = f.text("body", 4000);
  const auto reply_to = f.opt_integer("reply_to_message_id");
  auto& c = ctx.db();
  const int64_t me = ctx.me().id;
  require_own_conversation(c, conversation_id, me);
  if (reply_to) {
    auto s = c.query("SELECT 1 FROM support_messages WHERE id = ? AND conversation_id = ?", *reply_to,
                     conversation_id);
    if (!s.next()) fail(400, "invalid_reply", "The quoted message is not in this conversation");
  }
  Transaction tx(c);
  const int64_t id = c.insert(
      "INSERT INTO support_messages (conversation_id, direction, body, reply_to_message_id, read_by_user, "
      "created_at) "
      "VALUES (?, 'out', ?, ?, 1, ?) RETURNING id",
      conversation_id, body, reply_to, ctx.now());
  c.exec("UPDATE support_conversations SET updated_at = ? WHERE id = ?", ctx.now(), conversation_id);
  // Support's desk receives it through the outbox; once queued it counts as delivered.
  queue_message(c, "telegram", "support-desk", "Support message from " + ctx.me().email,
                "[conversation " + std::to_string(conversation_id) + "] " + body, ctx.now());
  c.exec("UPDATE support_messages SET delivered = 1 WHERE id = ?", id);
  tx.commit();
  return ok(support_message_json(c, id));
}

HttpResponse mark_read(Context& ctx) {
  const int64_t id = ctx.fields().integer("conversation_id");
  auto& c = ctx.db();
  require_own_conversation(c, id, ctx.me().id);
  c.exec("UPDATE support_messages SET read_by_user = 1 WHERE conversation_id = ? AND direction = 'in'", id);
  return ok();
}

}  // namespace

nlohmann::json support_message_json(Connection& c, int64_t id) {
  auto s = c.query(
      "SELECT m.id, m.conversation_id, m.direction, m.body, m.delivered, m.created_at, r.id, r.direction, "
      "r.body "
      "FROM support_messages m LEFT JOIN support_messages r ON r.id = m.reply_to_message_id WHERE m.id = ?",
      id);
  if (!s.next()) return nullptr;
  nlohmann::json m = {{"id", s.i64(0)},    {"conversation_id", s.i64(1)}, {"direction", s.text(2)},
                      {"body", s.text(3)}, {"delivered", s.boolean(4)},   {"created_at", utc_text(s.i64(5))}};
  if (!s.is_null(6)) m["reply_preview"] = {{"id", s.i64(6)}, {"direction", s.text(7)}, {"body", s.text(8)}};
  return m;
}

void register_support_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/api/support/poll", Access::user, poll);
  r.add("GET", "/api/support/conversations", Access::user, conversations);
  r.add("POST", "/api/support/conversations/create", Access::user, create);
  r.add("POST", "/api/support/conversations/rename", Access::user, rename);
  r.add("POST", "/api/support/send", Access::user, send);
  r.add("POST", "/api/support/mark_read", Access::user, mark_read);
}

}  // namespace varnel
