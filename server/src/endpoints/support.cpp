// Support conversations and messages. Messages the user writes are "out"; support's answers "in".
#include "app.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"
#include "community.hpp"

#include <limits>

namespace varnel {

namespace {

// A message with the message it quotes; the columns of support_message_row. Callers add the rest.
constexpr const char* k_message_select =
    "SELECT m.id, m.conversation_id, m.direction, m.body, m.delivered, m.created_at, r.id, r.direction, "
    "r.body FROM support_messages m LEFT JOIN support_messages r ON r.id = m.reply_to_message_id ";

nlohmann::json support_message_row(const Statement& s) {
  nlohmann::json m = {{"id", s.i64(0)},    {"conversation_id", s.i64(1)}, {"direction", s.text(2)},
                      {"body", s.text(3)}, {"delivered", s.boolean(4)},   {"created_at", utc_text(s.i64(5))}};
  if (!s.is_null(6)) m["reply_preview"] = {{"id", s.i64(6)}, {"direction", s.text(7)}, {"body", s.text(8)}};
  return m;
}

// A poll answers the newest messages, at most this many (older ones page by `before_id`).
constexpr int64_t k_poll_limit = 1000;
// Conversations a user may hold, and how many one page of the list shows (all of them).
constexpr int64_t k_max_conversations = 50;
constexpr int64_t k_conversations_per_page = 50;

// The conversation, when it belongs to the user; 404 otherwise so ids of others reveal nothing.
void require_own_conversation(Connection& c, int64_t conversation_id, int64_t user_id) {
  auto s =
      c.query("SELECT 1 FROM support_conversations WHERE id = ? AND user_id = ?", conversation_id, user_id);
  if (!s.next()) fail(404, "conversation_not_found", "No such conversation");
}

// One conversation row with its latest message and unread count; the columns of conversation_json.
constexpr const char* k_conversation_select =
    "SELECT c.id, c.title, c.created_at, c.updated_at, "
    "(SELECT body FROM support_messages m WHERE m.conversation_id = c.id ORDER BY m.id DESC LIMIT 1), "
    "(SELECT COUNT(*) FROM support_messages m WHERE m.conversation_id = c.id AND m.direction = 'in' "
    "AND m.read_by_user = 0) FROM support_conversations c ";

nlohmann::json conversation_row(const Statement& s) {
  return {{"id", s.i64(0)},
          {"title", s.text(1)},
          {"created_at", utc_text(s.i64(2))},
          {"updated_at", utc_text(s.i64(3))},
          {"preview", s.is_null(4) ? std::string() : s.text(4)},
          {"unread_count", s.i64(5)}};
}

nlohmann::json conversation_json(Connection& c, int64_t id) {
  auto s = c.query(std::string(k_conversation_select) + "WHERE c.id = ?", id);
  if (!s.next()) return nullptr;
  return conversation_row(s);
}

// A positive whole number from the query, at most `most`; `fallback` when absent.
int64_t query_count(Context& ctx, const std::string& name, int64_t fallback, int64_t most) {
  const auto text = ctx.query(name);
  if (!text || text->empty()) return fallback;
  const auto n = parse_int(*text);
  if (!n || *n < 1 || *n > most)
    fail(400, "invalid_field", name + " must be a whole number from 1 to " + std::to_string(most));
  return *n;
}

// The user's newest messages in one query, oldest first; `before_id` pages further back and
// `has_more` says whether older ones remain.
HttpResponse poll(Context& ctx) {
  auto& c = ctx.db();
  const int64_t me = ctx.me().id;
  const int64_t limit = query_count(ctx, "limit", k_poll_limit, k_poll_limit);
  const int64_t before = query_count(ctx, "before_id", 0, std::numeric_limits<int64_t>::max());
  std::vector<nlohmann::json> newest_first;
  bool more = false;
  {
    auto s = c.query(std::string(k_message_select) +
                         "JOIN support_conversations c ON c.id = m.conversation_id WHERE c.user_id = ? "
                         "AND (? = 0 OR m.id < ?) ORDER BY m.id DESC LIMIT ?",
                     me, before, before, limit + 1);
    while (s.next()) {
      if (static_cast<int64_t>(newest_first.size()) == limit) {
        more = true;
        break;
      }
      newest_first.push_back(support_message_row(s));
    }
  }
  nlohmann::json messages = nlohmann::json::array();
  for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) messages.push_back(std::move(*it));
  auto unread = c.query(
      "SELECT COUNT(*) FROM support_messages m JOIN support_conversations c ON c.id = m.conversation_id "
      "WHERE c.user_id = ? AND m.direction = 'in' AND m.read_by_user = 0",
      me);
  unread.next();
  return ok({{"messages", messages}, {"unread_count", unread.i64(0)}, {"has_more", more}});
}

// The user's conversations in one query, latest activity first, a page at a time.
HttpResponse conversations(Context& ctx) {
  auto& c = ctx.db();
  const int64_t me = ctx.me().id;
  const int64_t page = query_count(ctx, "page", 1, 1'000'000);
  auto count = c.query("SELECT COUNT(*) FROM support_conversations WHERE user_id = ?", me);
  count.next();
  const int64_t total = count.i64(0);
  count.run();
  nlohmann::json list = nlohmann::json::array();
  auto s = c.query(std::string(k_conversation_select) +
                       "WHERE c.user_id = ? ORDER BY c.updated_at DESC, c.id DESC LIMIT ? OFFSET ?",
                   me, k_conversations_per_page, (page - 1) * k_conversations_per_page);
  while (s.next()) list.push_back(conversation_row(s));
  return ok(
      {{"conversations", list}, {"total", total}, {"page", page}, {"per_page", k_conversations_per_page}});
}

HttpResponse create(Context& ctx) {
  const std::string title = ctx.fields().text("title", 120);
  auto& c = ctx.db();
  const int64_t me = ctx.me().id;
  // The count and the insert under the user's lock, so parallel creates cannot pass the cap.
  Transaction tx(c, user_lock(me));
  {
    auto s = c.query("SELECT COUNT(*) FROM support_conversations WHERE user_id = ?", me);
    s.next();
    if (s.i64(0) >= k_max_conversations)
      fail(409, "conversation_limit",
           "You have reached the limit of " + std::to_string(k_max_conversations) +
               " conversations - please continue in one of them");
  }
  const int64_t id = c.insert(
      "INSERT INTO support_conversations (user_id, title, created_at, updated_at) VALUES (?, ?, ?, ?) "
      "RETURNING id",
      me, title, ctx.now(), ctx.now());
  tx.commit();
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
  auto s = c.query(std::string(k_message_select) + "WHERE m.id = ?", id);
  if (!s.next()) return nullptr;
  return support_message_row(s);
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
