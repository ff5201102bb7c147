// Operator console, settings page: the operator-editable settings, the legal documents (each
// save publishes a new version), the release cache, the test e-mail and the Telegram webhooks.
#include <regex>

#include "admin_gate.hpp"
#include "app.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"
#include "smtp.hpp"

namespace varnel {

namespace {

// Shows and edits the settings and the two legal documents, and answers three maintenance calls.
// `settings_update` works in two passes: it first checks the whole body and collects the values,
// then writes those that differ in one transaction, so a bad member is refused before anything is
// written. Settings are overwritten in place, whereas a document gains a new version row and keeps
// its earlier ones. `test_email` is split in two: the request is checked at once, and the mail is
// sent later from copies, when the request's context is gone.
constexpr int64_t k_recent_audit = 50;
// Compared with `std::string::size`, so this is 204800 bytes; text with multi-byte characters
// reaches it with fewer characters.
constexpr size_t k_max_document = 200 * 1024;

struct Document {
  int64_t version = 0;
  std::string title, content;
};

// The highest version is the current one. None is returned when the kind has no version yet, and
// callers treat that as version 0.
std::optional<Document> current_document(Connection& c, const std::string& kind) {
  auto s = c.query(
      "SELECT version, title, content FROM document_versions WHERE kind = ? ORDER BY version DESC LIMIT 1",
      kind);
  if (!s.next()) return std::nullopt;
  return Document{s.i64(0), s.text(1), s.text(2)};
}

int64_t rate_limit(Connection& c) {
  // A stored value that does not parse reads as 0, so the answer carries a number in any case.
  return parse_int(setting(c, "setup_hunter_rate_limit_per_hour")).value_or(0);
}

HttpResponse settings_get(Context& ctx) {
  auto& c = ctx.db();
  nlohmann::json documents = nlohmann::json::object();
  for (const char* kind : {"terms", "privacy"}) {
    auto d = current_document(c, kind);
    // A document that was never saved is shown as empty text with version 0; its first save then
    // creates version 1.
    documents[kind] = {{"content", d ? d->content : ""}, {"version", d ? d->version : 0}};
  }
  nlohmann::json recent = nlohmann::json::array();
  // The LEFT JOIN keeps audit rows whose operator no longer has a user row. COALESCE then shows
  // the id in place of the address, such as "#12".
  auto s = c.query(
      "SELECT a.id, COALESCE(u.email, '#' || a.operator_id), a.action, a.target, a.details, a.created_at "
      "FROM "
      "operator_audit a LEFT JOIN users u ON u.id = a.operator_id ORDER BY a.id DESC LIMIT ?",
      k_recent_audit);
  while (s.next())
    recent.push_back({{"id", s.i64(0)},
                      {"admin_email", s.text(1)},
                      {"action", s.text(2)},
                      {"target", s.text(3)},
                      {"details", s.text(4)},
                      {"created_at", s.j_time(5)}});
  return ok({{"settings",
              {{"whatsapp_url", setting(c, "whatsapp_url")},
               {"dashboard_video_url", setting(c, "dashboard_video_url")},
               {"github_repo", setting(c, "github_repo")},
               {"setup_hunter_rate_limit_per_hour", rate_limit(c)}}},
             {"documents", documents},
             {"recent_audit", recent}});
}

// An address the app may open: empty (none), or http(s) without blanks.
bool valid_link(const std::string& url) {
  if (url.empty()) return true;
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
  // The cast matters where `char` is signed: bytes of non-ASCII characters would be negative there
  // and pass for blanks. The bound 0x20 covers the space, tabs, line breaks and the other control
  // characters below it.
  return std::none_of(url.begin(), url.end(), [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; });
}

std::string link_member(const nlohmann::json& v, const std::string& name) {
  if (!v.is_string()) fail(400, "invalid_field", name + " must be text");
  // Trimming comes before the check, so blanks around the address are forgiven and blanks inside
  // it are refused. Text that is empty after trimming passes and clears the setting.
  const std::string url = trim(v.get<std::string>());
  if (url.size() > 1000 || !valid_link(url)) fail(400, "invalid_field", name + " must be an http(s) address");
  return url;
}

// Only the members sent change; each change is recorded with its old and new value (documents
// with their old and new version).
HttpResponse settings_update(Context& ctx) {
  const auto& body = ctx.body();
  // Static, so the pattern is compiled once. It is used with `regex_match`, which must cover the
  // whole text: "owner/repo" passes, "owner/repo/x" does not.
  static const std::regex k_repo(R"([A-Za-z0-9_.-]+/[A-Za-z0-9_.-]+)");
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::pair<std::string, std::string>> documents;
  for (const auto& [key, v] : body.items()) {
    if (key == "whatsapp_url" || key == "dashboard_video_url") {
      values.emplace_back(key, link_member(v, key));
    } else if (key == "github_repo") {
      // A value that is not text becomes "", which the pattern refuses. Unlike the two links, this
      // setting therefore cannot be cleared.
      const std::string repo = v.is_string() ? trim(v.get<std::string>()) : "";
      if (repo.size() > 200 || !std::regex_match(repo, k_repo))
        fail(400, "invalid_field", "GitHub repo must be in \"owner/repo\" format");
      values.emplace_back(key, repo);
    } else if (key == "setup_hunter_rate_limit_per_hour") {
      // The type test has to come first, since `get` throws on text. It also refuses 5.0, which
      // JSON reads as a floating-point number.
      if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 100)
        fail(400, "invalid_field", "Setup Hunter rate limit must be between 0 and 100");
      values.emplace_back(key, std::to_string(v.get<int64_t>()));
    } else if (key == "terms_content" || key == "privacy_content") {
      // Trimming serves only the blank test; the document is stored with its outer blanks and line
      // breaks as sent.
      if (!v.is_string() || trim(v.get<std::string>()).empty())
        fail(400, "invalid_field",
             std::string(key == "terms_content" ? "Terms" : "Privacy") + " content cannot be blank");
      if (v.get<std::string>().size() > k_max_document || !valid_utf8(v.get<std::string>()))
        fail(400, "invalid_field", key + " is too long or not UTF-8");
      // The part before the underscore is the document kind: "terms_content" gives "terms".
      documents.emplace_back(key.substr(0, key.find('_')), v.get<std::string>());
    } else {
      fail(400, "invalid_field", key + " is not a setting");
    }
  }
  if (values.empty() && documents.empty()) fail(400, "invalid_field", "Send at least one setting");

  auto& c = ctx.db();
  Transaction tx(c);
  nlohmann::json changes = nlohmann::json::object();
  for (const auto& [key, value] : values) {
    // Read inside the transaction, just before the write, to give the audit its old value.
    const std::string old = setting(c, key);
    if (old == value) continue;
    c.exec(
        "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
        "excluded.value",
        key, value);
    // The rate is stored as text but recorded as a number, the form `settings_get` also uses; an
    // old value that does not parse is recorded as 0.
    if (key == "setup_hunter_rate_limit_per_hour")
      changes[key] = {{"old", parse_int(old).value_or(0)}, {"new", parse_int(value).value_or(0)}};
    else changes[key] = {{"old", old}, {"new", value}};
  }
  for (const auto& [kind, content] : documents) {
    const auto d = current_document(c, kind);
    // Saving the same text again publishes nothing. The comparison is exact, so one added blank
    // makes a new version.
    if (d && d->content == content) continue;
    // Current version 3 gives 4, and no version gives 1. The title is carried over from the
    // current version; the default titles serve only the first one.
    const int64_t version = d ? d->version + 1 : 1;
    c.exec("INSERT INTO document_versions (kind, version, title, content, created_at) VALUES (?, ?, ?, ?, ?)",
           kind, version, d ? d->title : (kind == "terms" ? "Terms and Conditions" : "Privacy Policy"),
           content, ctx.now());
    changes[kind + "_version"] = {{"old", d ? d->version : 0}, {"new", version}};
  }
  // A save that changes nothing neither bumps the config version nor leaves an audit row.
  // Otherwise both happen once per save, however many members changed, and before the commit.
  if (!changes.empty()) {
    bump_config_version(c);
    audit(ctx, {"settings_update", "settings", std::nullopt, changes});
  }
  tx.commit();
  // `changed` counts the settings and documents that really differed, not the members sent, so it
  // can be 0 on success.
  return ok({{"ok", true}, {"changed", changes.size()}});
}

// Release details come from the server's own flags and nothing is cached, so there is nothing to
// drop; the call is recorded and says so.
HttpResponse releases_cache_clear(Context& ctx) {
  audit(ctx, {"releases_cache_clear", "releases", std::nullopt, {{"cleared", 0}}});
  return ok({{"ok", true}, {"cleared", 0}});
}

// One real SMTP exchange with the configured relay, on the worker pool since it waits on the network.
Outcome test_email(Context& ctx) {
  const std::string to = ctx.fields().text("to", 254);
  // A line break in the address could end its line early in the SMTP exchange or the mail header,
  // so both characters are refused.
  if (!is_valid_email(to) || to.find_first_of("\r\n") != std::string::npos)
    fail(400, "invalid_field", "to must be an e-mail address");
  App& app = ctx.app();
  const auto origin = audit_origin(ctx);
  const auto& cfg = app.config();
  SmtpRelay relay{cfg.smtp_host, cfg.smtp_port, cfg.smtp_from};
  // `ctx` must not be captured, because this runs after the request's context is gone. The origin,
  // relay and address are copied; only `app` is held by reference and has to outlive the task.
  return Deferred([&app, origin, relay, to]() -> HttpResponse {
    nlohmann::json out;
    if (relay.host.empty()) {
      out = {{"sent", false},
             {"error", "E-mail is not configured on this server (start it with --smtp-host and --smtp-port)"},
             {"attempts", nlohmann::json::array()}};
    } else {
      const auto error = send_mail(
          relay, to, "Varnel test e-mail",
          "This is a test e-mail from the Varnel server.\nIf you can read it, e-mail delivery works.\n");
      // `send_mail` reports failure through an optional text, so an empty `error` means the mail
      // was sent.
      out = {{"sent", !error},
             {"attempts", {{{"port", relay.port}, {"ok", !error}, {"error", opt_json(error)}}}}};
      if (error) out["error"] = *error;
    }
    // Uses a connection and the time taken here, not those of the request, so the row is stamped
    // after the exchange has ended. It is written for a failed mail and for a missing relay as
    // well.
    audit(app.db().conn(), origin, app.clock().now(),
          {"test_email", "email", std::nullopt, {{"to", to}, {"sent", out["sent"]}}});
    return ok(out);
  });
}

// No bot tokens are configured on this server, so nothing is registered; the answer says so
// instead of pretending.
HttpResponse register_webhook(Context& ctx) {
  nlohmann::json support = {
      {"configured", false},
      {"set_ok", false},
      {"set_description",
       "Not configured: this server has no Telegram bot token for support chat (telegram.support_bot_token), "
       "so no webhook was registered"},
      {"webhook_url", ""},
      {"info", nlohmann::json::object()}};
  audit(ctx, {"telegram_register_webhook", "telegram", std::nullopt, {{"configured", false}}});
  return ok({{"support", support}});
}

}  // namespace

void register_admin_settings_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/api/admin/settings", Access::admin, settings_get);
  r.add("POST", "/api/admin/settings/update", Access::admin, settings_update);
  r.add("POST", "/api/admin/releases_cache_clear", Access::admin, releases_cache_clear);
  // `add_slow` goes with the `Deferred` that this handler returns; the other handlers build their
  // answer directly.
  r.add_slow("POST", "/api/admin/test_email", Access::admin, test_email);
  r.add("POST", "/api/admin/telegram/register_webhook", Access::admin, register_webhook);
}

}  // namespace varnel
