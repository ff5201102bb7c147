// Telegram signal subscriptions: the app opens a deep link to the signals bot; the bot confirms the
// subscription when the user presses Start (simulated through the outbox and a development call).
#include "app.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"
#include "password.hpp"
#include "community.hpp"
#include "varnel/common/codec.hpp"

namespace varnel {

namespace {

HttpResponse subscribe(Context& ctx) {
  const std::string sku = ctx.fields().text("bot_sku", 64);
  auto& c = ctx.db();
  const int64_t me = ctx.me().id;
  {
    auto s = c.query("SELECT 1 FROM products WHERE sku = ? AND type = 'bot' AND active = 1", sku);
    if (!s.next()) fail(404, "unknown_bot", "No such signal robot");
  }
  {
    auto s = c.query("SELECT 1 FROM telegram_subscriptions WHERE user_id = ? AND sku = ?", me, sku);
    if (s.next()) return ok({{"already_subscribed", true}, {"deep_link", nullptr}});
  }
  const std::string token = random_hex(16);
  const std::string bot = setting(c, "telegram_signals_bot");
  const std::string link = "https://t.me/" + bot + "?start=" + token;
  Transaction tx(c);
  c.exec("INSERT INTO telegram_link_tokens (token_hash, user_id, sku, created_at) VALUES (?, ?, ?, ?)",
         common::sha256_hex(token), me, sku, ctx.now());
  // Stands in for the message the Telegram app would open with.
  queue_message(c, "telegram", ctx.me().email, "Telegram subscription link", link, ctx.now());
  tx.commit();
  return ok({{"already_subscribed", false}, {"deep_link", link}});
}

HttpResponse subscriptions(Context& ctx) {
  nlohmann::json list = nlohmann::json::array();
  auto s = ctx.db().query("SELECT sku FROM telegram_subscriptions WHERE user_id = ? ORDER BY created_at, sku",
                          ctx.me().id);
  while (s.next()) list.push_back(s.text(0));
  return ok({{"subscribed", list}});
}

}  // namespace

// The Telegram bot's side: a user pressed Start with the token of a deep link.
HttpResponse telegram_start(Context& ctx) {
  auto f = ctx.fields();
  const std::string token = f.text("token", 200);
  auto& c = ctx.db();
  Transaction tx(c);
  auto s = c.query("SELECT user_id, sku, used FROM telegram_link_tokens WHERE token_hash = ?",
                   common::sha256_hex(token));
  if (!s.next() || s.i64(2) != 0) fail(404, "invalid_link", "Unknown or used subscription link");
  const int64_t user_id = s.i64(0);
  const std::string sku = s.text(1);
  s.run();
  const std::string chat_id = f.opt_text("chat_id", 64).value_or("tg-chat-" + std::to_string(user_id));
  c.exec("UPDATE telegram_link_tokens SET used = 1 WHERE token_hash = ?", common::sha256_hex(token));
  c.exec(
      "INSERT INTO telegram_subscriptions (user_id, sku, chat_id, created_at) VALUES (?, ?, ?, ?) ON "
      "CONFLICT DO "
      "NOTHING",
      user_id, sku, chat_id, ctx.now());
  queue_message(c, "telegram", chat_id, "Subscribed", "You are now subscribed to " + sku + " signals.",
                ctx.now());
  tx.commit();
  return ok({{"ok", true}, {"sku", sku}, {"chat_id", chat_id}});
}

void register_telegram_routes(App& app) {
  auto& r = app.router();
  r.add("POST", "/api/telegram/subscribe", Access::user, subscribe);
  r.add("GET", "/api/telegram/subscriptions", Access::user, subscriptions);
}

}  // namespace varnel
