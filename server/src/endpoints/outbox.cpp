/*
 * Writes outgoing messages to the outbox table, applying its retention rule after each insert, and
 * reads settings and raises the version among them; no function here opens a transaction, so a
 * caller that needs several steps to hold together must.
 */
#include "outbox.hpp"

#include "retention.hpp"

namespace varnel {

void queue_message(Connection& c, const std::string& channel, const std::string& recipient,
                   const std::string& subject, const std::string& body, int64_t now) {
  c.exec("INSERT INTO outbox (channel, recipient, subject, body, created_at) VALUES (?, ?, ?, ?, ?)", channel,
         recipient, subject, body, now);
  sweep_expired(c, Kept::outbox, now);
}

std::string setting(Connection& c, const std::string& key) {
  auto s = c.query("SELECT value FROM settings WHERE key = ?", key);
  return s.next() ? s.text(0) : std::string();
}

// The value is stored as text, so it is cast to add one: "9" becomes "10".
void bump_config_version(Connection& c) {
  c.exec("UPDATE settings SET value = CAST(CAST(value AS INTEGER) + 1 AS TEXT) WHERE key = 'config_version'");
}

}  // namespace varnel
