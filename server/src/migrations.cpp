/*
 * Brings a database of either dialect up to the current schema. Each dialect has an ordered list
 * of SQL steps, and the position in the list is the version: entry 0 leads to version 1, entry 6
 * to version 7. migrate() reads the version the database has recorded, runs the entries after it
 * in order, and records each new version in the same transaction as the step's own changes.
 * PostgreSQL keeps the version in a schema_version table, SQLite in the file's user_version. A
 * database that is already current only has its version read.
 */
#include "migrations.hpp"

#include <array>

namespace varnel {

namespace {

// Append new steps at the end (here and to k_postgres_steps below); never edit a step that has shipped.
constexpr std::array<const char*, 7> k_steps = {
    R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  email_norm TEXT NOT NULL UNIQUE,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'user',
  status TEXT NOT NULL DEFAULT 'active',
  country_code TEXT,
  country_name TEXT,
  favorite_symbol TEXT,
  token_version INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  last_active INTEGER
);
CREATE TABLE password_reset_codes (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  failed_attempts INTEGER NOT NULL DEFAULT 0,
  consumed INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX password_reset_codes_user ON password_reset_codes(user_id);
CREATE TABLE password_reset_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE document_versions (
  kind TEXT NOT NULL,
  version INTEGER NOT NULL,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (kind, version)
);
CREATE TABLE document_acceptances (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  version INTEGER NOT NULL,
  accepted_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, kind, version)
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE broadcasts (
  id INTEGER PRIMARY KEY,
  type TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  starts_at INTEGER,
  ends_at INTEGER,
  active INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL
);
CREATE TABLE broadcast_dismissals (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  broadcast_id INTEGER NOT NULL REFERENCES broadcasts(id) ON DELETE CASCADE,
  dismissed_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, broadcast_id)
);
CREATE TABLE outbox (
  id INTEGER PRIMARY KEY,
  channel TEXT NOT NULL,
  recipient TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX outbox_recipient ON outbox(recipient);
CREATE TABLE telemetry (
  id INTEGER PRIMARY KEY,
  user_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  event TEXT NOT NULL,
  details TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE deriv_bindings (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  deriv_loginid TEXT NOT NULL,
  status TEXT NOT NULL,
  attempts_used INTEGER NOT NULL DEFAULT 0,
  accounts_json TEXT NOT NULL DEFAULT '[]',
  email TEXT,
  last_real_balance REAL,
  last_real_currency TEXT,
  last_demo_balance REAL,
  last_sync_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX deriv_bindings_loginid ON deriv_bindings(deriv_loginid);
CREATE TABLE deriv_log (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  deriv_loginid TEXT NOT NULL,
  action TEXT NOT NULL,
  result TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX deriv_log_user ON deriv_log(user_id);
CREATE TABLE presence (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  fingerprint TEXT NOT NULL,
  state TEXT NOT NULL,
  platform TEXT,
  started_at INTEGER NOT NULL,
  last_beat INTEGER NOT NULL,
  deriv_json TEXT,
  PRIMARY KEY (user_id, fingerprint)
);
CREATE INDEX presence_last_beat ON presence(last_beat);
CREATE TABLE activity_days (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  day TEXT NOT NULL,
  PRIMARY KEY (user_id, day)
);
CREATE TABLE session_log (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  symbol TEXT NOT NULL,
  trades INTEGER NOT NULL,
  result REAL NOT NULL,
  bot_sku TEXT,
  simulated INTEGER NOT NULL DEFAULT 0,
  signal_event_id INTEGER,
  created_ms INTEGER NOT NULL
);
CREATE INDEX session_log_user ON session_log(user_id, id);
CREATE TABLE bot_events (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE signal_events (
  id INTEGER PRIMARY KEY,
  symbol TEXT NOT NULL,
  direction TEXT NOT NULL,
  trigger_epoch INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX signal_events_key ON signal_events(symbol, direction, trigger_epoch);
CREATE TABLE sim_accounts (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  real_loginid TEXT NOT NULL,
  demo_loginid TEXT NOT NULL,
  real_balance REAL NOT NULL,
  demo_balance REAL NOT NULL,
  currency TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE sim_settlements (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  local_contract_id TEXT NOT NULL,
  wallet TEXT NOT NULL,
  profit REAL NOT NULL,
  settled_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, local_contract_id)
);
CREATE TABLE sim_audit (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  admin_id INTEGER,
  details TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE demo_triggers (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  symbol TEXT NOT NULL,
  direction TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  consumed_at INTEGER
);
CREATE TABLE products (
  sku TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  active INTEGER NOT NULL DEFAULT 1,
  status TEXT NOT NULL,
  icon TEXT NOT NULL DEFAULT 'ti-robot',
  accent_color TEXT NOT NULL DEFAULT '#f5a623',
  strategy_type TEXT,
  params_json TEXT,
  signals_per_day INTEGER,
  sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE telegram_link_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  sku TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE telegram_subscriptions (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  sku TEXT NOT NULL,
  chat_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, sku)
);
CREATE TABLE support_conversations (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX support_conversations_user ON support_conversations(user_id);
CREATE TABLE support_messages (
  id INTEGER PRIMARY KEY,
  conversation_id INTEGER NOT NULL REFERENCES support_conversations(id) ON DELETE CASCADE,
  direction TEXT NOT NULL,
  body TEXT NOT NULL,
  reply_to_message_id INTEGER REFERENCES support_messages(id) ON DELETE SET NULL,
  delivered INTEGER NOT NULL DEFAULT 0,
  read_by_user INTEGER NOT NULL DEFAULT 0,
  read_by_staff INTEGER NOT NULL DEFAULT 0,
  staff_id INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX support_messages_conversation ON support_messages(conversation_id, id);
CREATE TABLE reviews (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  rating INTEGER NOT NULL,
  body TEXT NOT NULL,
  image_path TEXT,
  status TEXT NOT NULL DEFAULT 'pending',
  admin_reply TEXT,
  admin_reply_by TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX reviews_status ON reviews(status, id);
CREATE INDEX reviews_user ON reviews(user_id, id);
CREATE TABLE admin_audit (
  id INTEGER PRIMARY KEY,
  admin_id INTEGER,
  action TEXT NOT NULL,
  target TEXT,
  details TEXT,
  created_at INTEGER NOT NULL
);
)sql",
    // One live (pending or approved) review per user, held by the database even when submits race.
    // Databases written before may hold several: the newest stays, earlier ones become "rejected"
    // (kept for the record, no longer public, photos no longer served).
    R"sql(
UPDATE reviews SET status = 'rejected'
 WHERE status != 'rejected'
   AND id < (SELECT MAX(n.id) FROM reviews n WHERE n.user_id = reviews.user_id AND n.status != 'rejected');
CREATE UNIQUE INDEX reviews_one_live_per_user ON reviews(user_id) WHERE status != 'rejected';
CREATE INDEX reviews_image ON reviews(image_path) WHERE image_path IS NOT NULL;
)sql",
    // The client's own id of a journalled session, so that a session sent twice is kept once and
    // the client can match its local journal with this one. Records written before have none.
    R"sql(
ALTER TABLE session_log ADD COLUMN session_id TEXT;
CREATE UNIQUE INDEX session_log_user_session ON session_log(user_id, session_id) WHERE session_id IS NOT NULL;
)sql",
    // What operators change, with where they called from and whether they were viewing the
    // application as a user. Rows outlive the operator and the user they name (no foreign keys),
    // so a deletion stays on record. The time of an operator's reply to a review sits beside it.
    // Written so that running it again over its own result changes nothing.
    R"sql(
CREATE TABLE IF NOT EXISTS operator_audit (
  id INTEGER PRIMARY KEY,
  operator_id INTEGER NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL,
  target_user_id INTEGER,
  details TEXT NOT NULL,
  client_address TEXT NOT NULL,
  while_viewing INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS operator_audit_user ON operator_audit(target_user_id, id);
CREATE INDEX IF NOT EXISTS operator_audit_target ON operator_audit(target, id);
CREATE TABLE IF NOT EXISTS review_replies (
  review_id INTEGER PRIMARY KEY REFERENCES reviews(id) ON DELETE CASCADE,
  replied_at INTEGER NOT NULL
);
)sql",
    // Attempts counted by the sign-in and registration limits, when instances share them through
    // the database (rate_limit.hpp). Each row is one attempt, dropped once past its window.
    // Written so that running it again over its own result changes nothing.
    R"sql(
CREATE TABLE IF NOT EXISTS rate_events (
  id INTEGER PRIMARY KEY,
  key TEXT NOT NULL,
  at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS rate_events_key ON rate_events(key, at);
CREATE INDEX IF NOT EXISTS rate_events_expiry ON rate_events(expires_at);
)sql",  // The journal is read newest first, fifty at a time, on every client's start: an index in that
    // order lets the read stop at the limit instead of sorting the user's whole journal.
    R"sql(
CREATE INDEX IF NOT EXISTS session_log_user_created ON session_log(user_id, created_ms DESC, id DESC);
)sql",
    // Token versions for an operator's viewing tokens (returning to the console ends them), the right
    // to remove operators (held at first by the oldest active operator), the addresses each account
    // has signed in from (they keep their own sign-in allowance), and the time indexes the
    // retention sweeps of telemetry, bot events and the outbox delete by.
    R"sql(
ALTER TABLE users ADD COLUMN viewing_version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN manages_operators INTEGER NOT NULL DEFAULT 0;
UPDATE users SET manages_operators = 1
 WHERE id = (SELECT MIN(id) FROM users WHERE role = 'admin' AND status = 'active');
CREATE TABLE sign_in_addresses (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  address TEXT NOT NULL,
  last_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, address)
);
CREATE INDEX telemetry_created ON telemetry(created_at);
CREATE INDEX bot_events_created ON bot_events(created_at);
CREATE INDEX outbox_created ON outbox(created_at);
)sql",
};

// The same steps for PostgreSQL, one for one with the list above so that a version number means
// the same schema on both: 64-bit integers, identity keys, double precision for REAL. A new
// PostgreSQL database starts empty, so the clean-up of older SQLite files has no counterpart.
constexpr std::array<const char*, 7> k_postgres_steps = {
    R"sql(
CREATE TABLE users (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  email TEXT NOT NULL,
  email_norm TEXT NOT NULL UNIQUE,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'user',
  status TEXT NOT NULL DEFAULT 'active',
  country_code TEXT,
  country_name TEXT,
  favorite_symbol TEXT,
  token_version BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  last_active BIGINT
);
CREATE TABLE password_reset_codes (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  expires_at BIGINT NOT NULL,
  failed_attempts BIGINT NOT NULL DEFAULT 0,
  consumed BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL
);
CREATE INDEX password_reset_codes_user ON password_reset_codes(user_id);
CREATE TABLE password_reset_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at BIGINT NOT NULL,
  used BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE document_versions (
  kind TEXT NOT NULL,
  version BIGINT NOT NULL,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  PRIMARY KEY (kind, version)
);
CREATE TABLE document_acceptances (
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  version BIGINT NOT NULL,
  accepted_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, kind, version)
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE broadcasts (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  type TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  starts_at BIGINT,
  ends_at BIGINT,
  active BIGINT NOT NULL DEFAULT 1,
  created_at BIGINT NOT NULL
);
CREATE TABLE broadcast_dismissals (
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  broadcast_id BIGINT NOT NULL REFERENCES broadcasts(id) ON DELETE CASCADE,
  dismissed_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, broadcast_id)
);
CREATE TABLE outbox (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  channel TEXT NOT NULL,
  recipient TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX outbox_recipient ON outbox(recipient);
CREATE TABLE telemetry (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id BIGINT REFERENCES users(id) ON DELETE SET NULL,
  event TEXT NOT NULL,
  details TEXT,
  created_at BIGINT NOT NULL
);
CREATE TABLE deriv_bindings (
  user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  deriv_loginid TEXT NOT NULL,
  status TEXT NOT NULL,
  attempts_used BIGINT NOT NULL DEFAULT 0,
  accounts_json TEXT NOT NULL DEFAULT '[]',
  email TEXT,
  last_real_balance DOUBLE PRECISION,
  last_real_currency TEXT,
  last_demo_balance DOUBLE PRECISION,
  last_sync_at BIGINT,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX deriv_bindings_loginid ON deriv_bindings(deriv_loginid);
CREATE TABLE deriv_log (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  deriv_loginid TEXT NOT NULL,
  action TEXT NOT NULL,
  result TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX deriv_log_user ON deriv_log(user_id);
CREATE TABLE presence (
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  fingerprint TEXT NOT NULL,
  state TEXT NOT NULL,
  platform TEXT,
  started_at BIGINT NOT NULL,
  last_beat BIGINT NOT NULL,
  deriv_json TEXT,
  PRIMARY KEY (user_id, fingerprint)
);
CREATE INDEX presence_last_beat ON presence(last_beat);
CREATE TABLE activity_days (
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  day TEXT NOT NULL,
  PRIMARY KEY (user_id, day)
);
CREATE TABLE session_log (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  symbol TEXT NOT NULL,
  trades BIGINT NOT NULL,
  result DOUBLE PRECISION NOT NULL,
  bot_sku TEXT,
  simulated BIGINT NOT NULL DEFAULT 0,
  signal_event_id BIGINT,
  created_ms BIGINT NOT NULL
);
CREATE INDEX session_log_user ON session_log(user_id, id);
CREATE TABLE bot_events (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE TABLE signal_events (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  symbol TEXT NOT NULL,
  direction TEXT NOT NULL,
  trigger_epoch BIGINT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX signal_events_key ON signal_events(symbol, direction, trigger_epoch);
CREATE TABLE sim_accounts (
  user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  real_loginid TEXT NOT NULL,
  demo_loginid TEXT NOT NULL,
  real_balance DOUBLE PRECISION NOT NULL,
  demo_balance DOUBLE PRECISION NOT NULL,
  currency TEXT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE TABLE sim_settlements (
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  local_contract_id TEXT NOT NULL,
  wallet TEXT NOT NULL,
  profit DOUBLE PRECISION NOT NULL,
  settled_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, local_contract_id)
);
CREATE TABLE sim_audit (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  admin_id BIGINT,
  details TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE TABLE demo_triggers (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  symbol TEXT NOT NULL,
  direction TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  consumed_at BIGINT
);
CREATE TABLE products (
  sku TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  active BIGINT NOT NULL DEFAULT 1,
  status TEXT NOT NULL,
  icon TEXT NOT NULL DEFAULT 'ti-robot',
  accent_color TEXT NOT NULL DEFAULT '#f5a623',
  strategy_type TEXT,
  params_json TEXT,
  signals_per_day BIGINT,
  sort_order BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE telegram_link_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  sku TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  used BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE telegram_subscriptions (
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  sku TEXT NOT NULL,
  chat_id TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, sku)
);
CREATE TABLE support_conversations (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX support_conversations_user ON support_conversations(user_id);
CREATE TABLE support_messages (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  conversation_id BIGINT NOT NULL REFERENCES support_conversations(id) ON DELETE CASCADE,
  direction TEXT NOT NULL,
  body TEXT NOT NULL,
  reply_to_message_id BIGINT REFERENCES support_messages(id) ON DELETE SET NULL,
  delivered BIGINT NOT NULL DEFAULT 0,
  read_by_user BIGINT NOT NULL DEFAULT 0,
  read_by_staff BIGINT NOT NULL DEFAULT 0,
  staff_id BIGINT,
  created_at BIGINT NOT NULL
);
CREATE INDEX support_messages_conversation ON support_messages(conversation_id, id);
CREATE TABLE reviews (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  rating BIGINT NOT NULL,
  body TEXT NOT NULL,
  image_path TEXT,
  status TEXT NOT NULL DEFAULT 'pending',
  admin_reply TEXT,
  admin_reply_by TEXT,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX reviews_status ON reviews(status, id);
CREATE INDEX reviews_user ON reviews(user_id, id);
CREATE TABLE admin_audit (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  admin_id BIGINT,
  action TEXT NOT NULL,
  target TEXT,
  details TEXT,
  created_at BIGINT NOT NULL
);
)sql",
    R"sql(
CREATE UNIQUE INDEX reviews_one_live_per_user ON reviews(user_id) WHERE status != 'rejected';
CREATE INDEX reviews_image ON reviews(image_path) WHERE image_path IS NOT NULL;
)sql",
    R"sql(
ALTER TABLE session_log ADD COLUMN session_id TEXT;
CREATE UNIQUE INDEX session_log_user_session ON session_log(user_id, session_id) WHERE session_id IS NOT NULL;
)sql",
    R"sql(
CREATE TABLE IF NOT EXISTS operator_audit (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  operator_id BIGINT NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL,
  target_user_id BIGINT,
  details TEXT NOT NULL,
  client_address TEXT NOT NULL,
  while_viewing BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS operator_audit_user ON operator_audit(target_user_id, id);
CREATE INDEX IF NOT EXISTS operator_audit_target ON operator_audit(target, id);
CREATE TABLE IF NOT EXISTS review_replies (
  review_id BIGINT PRIMARY KEY REFERENCES reviews(id) ON DELETE CASCADE,
  replied_at BIGINT NOT NULL
);
)sql",
    R"sql(
CREATE TABLE IF NOT EXISTS rate_events (
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  key TEXT NOT NULL,
  at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS rate_events_key ON rate_events(key, at);
CREATE INDEX IF NOT EXISTS rate_events_expiry ON rate_events(expires_at);
)sql",  // The journal is read newest first, fifty at a time, on every client's start: an index in that
    // order lets the read stop at the limit instead of sorting the user's whole journal.
    R"sql(
CREATE INDEX IF NOT EXISTS session_log_user_created ON session_log(user_id, created_ms DESC, id DESC);
)sql",
    R"sql(
ALTER TABLE users ADD COLUMN viewing_version BIGINT NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN manages_operators BIGINT NOT NULL DEFAULT 0;
UPDATE users SET manages_operators = 1
 WHERE id = (SELECT MIN(id) FROM users WHERE role = 'admin' AND status = 'active');
CREATE TABLE sign_in_addresses (
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  address TEXT NOT NULL,
  last_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, address)
);
CREATE INDEX telemetry_created ON telemetry(created_at);
CREATE INDEX bot_events_created ON bot_events(created_at);
CREATE INDEX outbox_created ON outbox(created_at);
)sql",
};

}  // namespace

// Takes no lock of its own. The caller must keep other instances out for the whole call, as main
// does with lock_schema and unlock_schema: two instances that both read version 0 would both try
// to create the users table. To add a step, append it to both arrays and raise both sizes. A size
// raised without an entry compiles and leaves a null pointer at the end of the array, while an
// entry without a raised size does not compile.
void migrate(Connection& c) {
  // The two dialects differ in where the version is kept and in which list is run; the loop is
  // otherwise the same. Both lists need the same length and the same meaning at each position,
  // since the rest of the program can then rely on one schema whichever database it uses. Where a
  // step has nothing to do on one dialect, it still needs an entry there, or the later numbers
  // would drift apart.
  if (c.dialect() == Dialect::postgres) {
    // Stands outside the numbered steps because it has to exist before the first step can be
    // chosen. It runs at every start on PostgreSQL, so IF NOT EXISTS is needed for the second
    // start to succeed.
    c.exec_script("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
    // The table gains a row for each step, so the highest number is the current version. On a
    // table just created MAX gives NULL, which COALESCE turns into 0, so a new database begins
    // with the first step.
    auto s = c.query("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    // An aggregate without GROUP BY returns one row even from an empty table, so the 0 after the
    // colon is only a fallback.
    const int64_t version = s.next() ? s.i64(0) : 0;
    // The version has been copied into a local by now, so nothing below reads from this statement
    // again. Keep the read above this call and this call above the first transaction.
    s.run();
    // The version is also the index of the first entry still to run, because entry i produces
    // version i + 1. At version 5 the loop starts with i = 5, adds the journal index and records
    // 6, then with i = 6 adds the viewing and operator columns and records 7. At version 7 it does
    // not run at all. A version above the list's size, left by a build with more steps, also runs
    // nothing and raises no error here.
    for (auto i = static_cast<size_t>(version); i < k_postgres_steps.size(); ++i) {
      // One transaction for each step, not one for the whole run, so finished steps stay in place
      // if a later one fails. PostgreSQL rolls back CREATE and ALTER TABLE like ordinary writes,
      // so a step that is not committed leaves no half-made tables behind.
      Transaction tx(c);
      // Most entries hold several statements, and their order matters: a table comes before the
      // tables that reference it and before its indexes. Columns added to a filled table need a
      // default if they are NOT NULL, as viewing_version and manages_operators have, because
      // existing rows must get a value. The partial unique index on session_id leaves out the
      // NULLs of older journal rows.
      c.exec_script(k_postgres_steps[i]);
      // Adds a row and does not overwrite the last one, so a database brought from empty to
      // current holds rows 1 to 7. The number is i + 1 because it counts finished steps: after
      // entry 0 it is 1. The cast gives the parameter the 64-bit width of the BIGINT column.
      c.exec("INSERT INTO schema_version (version) VALUES (?)", static_cast<int64_t>(i + 1));
      // Makes the step and its version row permanent together. If the row were written after the
      // commit, a crash in between would leave the step applied but not recorded, and the next
      // start would fail on statements such as CREATE TABLE users or ADD COLUMN, which cannot run
      // twice.
      tx.commit();
    }
    return;
  }
  // user_version is an integer in the header of the SQLite file that SQLite itself leaves for the
  // application to use. It is 0 in a new file, so no version table has to be created first and an
  // empty database starts at entry 0. Nothing else may use this number for a purpose of its own,
  // or migrate would skip or repeat steps.
  auto s = c.query("PRAGMA user_version");
  // Falls back to 0 if no row comes back, which means running from the first step.
  int64_t version = s.next() ? s.i64(0) : 0;
  // As in the PostgreSQL branch, the version is read out first and the statement is not used again
  // after this.
  s.run();
  // Same rule as above: a file at version 1 starts with i = 1, the reviews clean-up, and goes
  // through the five entries after it. Only the order in the array decides what runs, so
  // inserting, removing or swapping entries would make existing files skip one step or repeat
  // another. A change to an existing table therefore has to come as a new entry at the end.
  for (auto i = static_cast<size_t>(version); i < k_steps.size(); ++i) {
    // SQLite's schema changes and its user_version both take part in a transaction, which is what
    // lets the step and its number stand or fall together. A step must not hold a BEGIN or COMMIT
    // of its own, as that would break into this transaction.
    Transaction tx(c);
    // The second step shows why order within an entry counts. For a user with live reviews 3, 8
    // and 12, the UPDATE finds 12 as the highest and rejects 3 and 8; only then can the unique
    // index on live reviews be built. In the last step, active operators with ids 4 and 9 leave 4
    // with manages_operators. With no active operator the subquery gives NULL and no row is
    // changed, which is the case for a new database, since main seeds only after migrating.
    c.exec_script(k_steps[i]);
    c.exec_script("PRAGMA user_version = " + std::to_string(i + 1));
    // Must follow the version write. If the last step fails before this point, the file stays at
    // version 6 with the earlier steps in place, and the next start tries that step alone.
    tx.commit();
  }
}

}  // namespace varnel
