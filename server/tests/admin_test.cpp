// Operator endpoints: who may call them, what they record, the paged lists, and each page's calls.
#include <atomic>
#include <filesystem>

#include "db.hpp"
#include "fixture.hpp"

namespace varnel::test {

std::vector<std::string> ServerTest::extra_args() { return {}; }

namespace {

using nlohmann::json;

class Admin : public ServerTest {
 protected:
  std::string admin_token() const {
    return client().login("admin@varnel.local", ServerProcess::admin_password);
  }

  // A fresh account with a readable address; answers its token and fills its id and e-mail.
  struct Account {
    std::string token;
    int64_t id = 0;
    std::string email;
  };
  Account account(const std::string& tag) const {
    static std::atomic<int> n{0};
    Account a;
    a.email = tag + std::to_string(++n) + "@example.com";
    // Each sign-up from its own loopback address, so that the per-address sign-up limit
    // never stands in the way of a test that needs many accounts.
    const Client from(s_server->port(), "127.0.1." + std::to_string(n % 250 + 1));
    a.token = from.register_user(a.email);
    a.id = client().get("/api/account/status", a.token).json["user"]["id"];
    return a;
  }
  // A second operator, made one by the seeded operator.
  Account operator_account(const std::string& tag) const {
    Account a = account(tag);
    EXPECT_EQ(
        client().post("/api/admin/user/role", {{"user_id", a.id}, {"role", "admin"}}, admin_token()).status,
        200u);
    return a;
  }
  json detail(int64_t id) const {
    return client().get("/api/admin/user/detail?user_id=" + std::to_string(id), admin_token()).json;
  }
  // The newest audit row naming the user, read straight from the database.
  struct AuditRow {
    int64_t operator_id = 0;
    std::string action, target, details, address;
    bool while_viewing = false;
  };
  std::optional<AuditRow> last_audit(int64_t user_id) const {
    Connection c(s_server->data_dir() + "/varnel.db");
    auto s = c.query(
        "SELECT operator_id, action, target, details, client_address, while_viewing FROM operator_audit "
        "WHERE target_user_id = ? ORDER BY id DESC LIMIT 1",
        user_id);
    if (!s.next()) return std::nullopt;
    return AuditRow{s.i64(0), s.text(1), s.text(2), s.text(3), s.text(4), s.boolean(5)};
  }
};

// Every operator endpoint the console calls, with a harmless body.
const std::vector<std::pair<std::string, std::string>> k_operator_routes = {
    {"GET", "/api/admin/stats"},
    {"GET", "/api/admin/users"},
    {"GET", "/api/admin/user/detail?user_id=1"},
    {"POST", "/api/admin/user/role"},
    {"POST", "/api/admin/user/suspend"},
    {"POST", "/api/admin/user/impersonate"},
    {"POST", "/api/admin/user/delete"},
    {"POST", "/api/admin/demo/signal_trigger"},
    {"GET", "/api/admin/products"},
    {"POST", "/api/admin/products/create"},
    {"POST", "/api/admin/products/update"},
    {"GET", "/api/admin/analytics/live"},
    {"GET", "/api/admin/analytics/daily"},
    {"GET", "/api/admin/analytics/countries"},
    {"GET", "/api/admin/broadcasts"},
    {"POST", "/api/admin/broadcasts/create"},
    {"POST", "/api/admin/broadcasts/update"},
    {"POST", "/api/admin/broadcasts/toggle"},
    {"GET", "/api/admin/reviews"},
    {"GET", "/api/admin/reviews/pending_count"},
    {"POST", "/api/admin/reviews/approve"},
    {"POST", "/api/admin/reviews/reject"},
    {"POST", "/api/admin/reviews/reply"},
    {"GET", "/api/admin/settings"},
    {"POST", "/api/admin/settings/update"},
    {"POST", "/api/admin/releases_cache_clear"},
    {"POST", "/api/admin/test_email"},
    {"POST", "/api/admin/telegram/register_webhook"},
    {"GET", "/api/admin/deriv/connections"},
    {"GET", "/api/admin/deriv/connection/detail?user_id=1"},
    {"POST", "/api/admin/deriv/reset_attempts"},
    {"POST", "/api/admin/deriv/unbind"},
    {"GET", "/api/admin/sim/accounts"},
    {"GET", "/api/admin/sim/account/detail?user_id=1"},
    {"POST", "/api/admin/sim/account/update"},
};

TEST_F(Admin, OnlyActiveOperatorsPassTheGateReadFreshOnEveryCall) {
  const auto op = operator_account("gate-op");
  const auto suspended_op = operator_account("gate-suspended");
  const auto plain = account("gate-user");
  ASSERT_EQ(
      client()
          .post("/api/admin/user/suspend", {{"user_id", suspended_op.id}, {"suspend", true}}, admin_token())
          .status,
      200u);
  auto viewing = client().post("/api/admin/user/impersonate", {{"user_id", plain.id}}, admin_token());
  ASSERT_EQ(viewing.status, 200u) << viewing.body;

  struct Case {
    const char* who;
    std::string token;
    unsigned status;  // 0: passes the gate (whatever the handler then answers)
    const char* code;
  };
  const Case cases[] = {
      {"operator", op.token, 0, ""},
      {"user", plain.token, 403, "forbidden"},
      {"demo", demo_token(), 403, "forbidden"},
      {"suspended operator", suspended_op.token, 403, "account_suspended"},
      {"viewing token", viewing.json["token"], 403, "viewing_read_only"},
      {"no token", "", 401, "unauthorized"},
  };
  for (const auto& c : cases) {
    for (const auto& [method, path] : k_operator_routes) {
      auto r = method == "GET" ? client().get(path, c.token) : client().post(path, json::object(), c.token);
      if (c.status == 0) {
        EXPECT_NE(r.status, 401u) << c.who << " " << path;
        EXPECT_NE(r.status, 403u) << c.who << " " << path << " " << r.body;
        EXPECT_FALSE(r.status == 404u && r.json["error"]["code"] == "not_found")
            << path << " is not registered";
        EXPECT_NE(r.status, 405u) << path;
      } else {
        EXPECT_EQ(r.status, c.status) << c.who << " " << path;
        EXPECT_EQ(r.json["error"]["code"], c.code) << c.who << " " << path;
      }
    }
  }

  // A change of role counts on the operator's very next call, with the same token.
  EXPECT_EQ(client().get("/api/admin/users", op.token).status, 200u);
  ASSERT_EQ(
      client().post("/api/admin/user/role", {{"user_id", op.id}, {"role", "user"}}, admin_token()).status,
      200u);
  EXPECT_EQ(client().get("/api/admin/users", op.token).status, 403u);
  // Suspension is checked before the role: a suspended plain user hears that they are suspended.
  ASSERT_EQ(
      client().post("/api/admin/user/suspend", {{"user_id", op.id}, {"suspend", true}}, admin_token()).status,
      200u);
  EXPECT_EQ(client().get("/api/admin/users", op.token).json["error"]["code"], "account_suspended");
}

TEST_F(Admin, ChangesAreAuditedWithOperatorAddressAndOldAndNewValues) {
  const auto target = account("audit");
  const Client from_other(s_server->port(), "127.0.0.9");
  const auto token = from_other.login("admin@varnel.local", ServerProcess::admin_password);
  const int64_t admin_id = from_other.get("/api/account/status", token).json["user"]["id"];
  ASSERT_EQ(from_other.post("/api/admin/user/role", {{"user_id", target.id}, {"role", "demo"}}, token).status,
            200u);

  const auto row = last_audit(target.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->operator_id, admin_id);
  EXPECT_EQ(row->action, "user_role");
  EXPECT_EQ(row->target, "user:" + std::to_string(target.id));
  EXPECT_EQ(row->address, "127.0.0.9");
  EXPECT_FALSE(row->while_viewing);
  const auto details = json::parse(row->details);
  EXPECT_EQ(details["old"], "user");
  EXPECT_EQ(details["new"], "demo");

  // The user's detail lists the same row, newest first.
  ASSERT_EQ(client()
                .post("/api/admin/user/suspend", {{"user_id", target.id}, {"suspend", true}}, admin_token())
                .status,
            200u);
  const auto audit = detail(target.id)["audit"];
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0]["action"], "user_suspend");
  EXPECT_EQ(audit[1]["action"], "user_role");
  EXPECT_EQ(audit[1]["admin_id"], admin_id);
  EXPECT_EQ(json::parse(audit[1]["details"].get<std::string>())["new"], "demo");
  EXPECT_EQ(detail(target.id)["user"]["status"], "suspended");
  EXPECT_EQ(detail(target.id)["user"]["role"], "demo");
  EXPECT_FALSE(detail(target.id)["sim_account"].is_null());  // a demo user gets a simulated account
}

TEST_F(Admin, OperatorsCannotChangeTheirOwnRoleOrStatus) {
  const auto op = operator_account("self");
  for (const auto& [path, body] : std::vector<std::pair<std::string, json>>{
           {"/api/admin/user/role", {{"user_id", op.id}, {"role", "user"}}},
           {"/api/admin/user/suspend", {{"user_id", op.id}, {"suspend", true}}}}) {
    auto r = client().post(path, body, op.token);
    EXPECT_EQ(r.status, 400u) << path;
    EXPECT_EQ(r.json["error"]["code"], "cannot_change_self") << path;
  }
  EXPECT_EQ(
      client().post("/api/admin/user/role", {{"user_id", op.id}, {"role", "boss"}}, admin_token()).status,
      400u);
  EXPECT_EQ(
      client().post("/api/admin/user/role", {{"user_id", 99999999}, {"role", "user"}}, admin_token()).status,
      404u);
  EXPECT_EQ(client().get("/api/admin/user/detail?user_id=abc", admin_token()).status, 400u);
  EXPECT_EQ(client().get("/api/admin/user/detail?user_id=99999999", admin_token()).status, 404u);
}

TEST_F(Admin, UserListIsPagedNewestFirstAndSearchTakesWildcardsLiterally) {
  // Names that only a wildcard would match: "%" and "_" must be taken as themselves.
  const std::string tag = "pg" + std::to_string(::getpid());
  std::vector<int64_t> ids;
  for (int i = 0; i < 27; ++i) ids.push_back(account(tag + "x").id);
  const auto literal = account(tag + "_100%");  // holds "_" and "%"
  const auto token = admin_token();

  auto page1 = client().get("/api/admin/users?search=" + tag, token).json;
  EXPECT_EQ(page1["total"], 28);
  EXPECT_EQ(page1["per_page"], 25);
  EXPECT_EQ(page1["page"], 1);
  ASSERT_EQ(page1["users"].size(), 25u);
  EXPECT_EQ(page1["users"][0]["id"], literal.id);  // newest first
  EXPECT_EQ(page1["users"][1]["id"], ids.back());
  auto page2 = client().get("/api/admin/users?search=" + tag + "&page=2", token).json;
  ASSERT_EQ(page2["users"].size(), 3u);
  EXPECT_EQ(page2["users"][2]["id"], ids.front());

  struct Case {
    std::string search;  // as sent: form-encoded
    int total;
  };
  std::string upper = tag;
  upper[0] = 'P';
  upper[1] = 'G';
  const Case cases[] = {
      {tag, 28},
      {tag + "_", 1},         // "_" is only itself, not any one character
      {tag + "_100%25", 1},   // a literal "%"
      {"%25%25", 0},          // "%%" matches no address, though as wildcards it would match all
      {"_____", 0},           // five literal "_", not any five characters
      {upper + "_", 1},       // case does not matter
      {"+" + tag + "_+", 1},  // surrounding blanks are trimmed
  };
  for (const char* bad : {"0", "-1", "x", "1.5"}) {
    auto r = client().get(std::string("/api/admin/users?page=") + bad, token);
    EXPECT_EQ(r.status, 400u) << bad;
  }
}

TEST_F(Admin, ViewingTokenReadsButChangesNothingAndEndsSoon) {
  const auto target = account("view");
  const auto admin = admin_token();
  auto r = client().post("/api/admin/user/impersonate", {{"user_id", target.id}}, admin);
  ASSERT_EQ(r.status, 200u) << r.body;
  const std::string viewing = r.json["token"];
  EXPECT_EQ(r.json["user"]["id"], target.id);
  EXPECT_EQ(r.json["account_status"]["status"], "active");
  EXPECT_EQ(last_audit(target.id)->action, "user_impersonate");

  // Reading works as the user.
  auto status = client().get("/api/account/status", viewing);
  ASSERT_EQ(status.status, 200u);
  EXPECT_EQ(status.json["user"]["id"], target.id);
  EXPECT_EQ(client().get("/api/session/log", viewing).status, 200u);
  // Every change is refused, and nothing is written.
  const std::vector<std::pair<std::string, json>> changes = {
      {"/api/session/log", {{"symbol", "BOOM500"}, {"trades", 1}, {"result", 1.5}}},
      {"/api/dashboard/favorite_symbol", {{"symbol", "CRASH500"}}},
      {"/api/support/conversations/create", {{"title", "hi"}}},
      {"/api/presence/beat", {{"fingerprint", "f"}, {"state", "active"}}},
  };
  for (const auto& [path, body] : changes) {
    auto c = client().post(path, body, viewing);
    EXPECT_EQ(c.status, 403u) << path;
    EXPECT_EQ(c.json["error"]["code"], "viewing_read_only") << path;
  }
  EXPECT_TRUE(client().get("/api/session/log", target.token).json["sessions"].empty());

  // Operators cannot view other operators.
  const auto op = operator_account("view-op");
  auto refused = client().post("/api/admin/user/impersonate", {{"user_id", op.id}}, admin);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.json["error"]["code"], "cannot_view_operator");

  // The viewing token lasts minutes, while the user's own token goes on.
  ASSERT_EQ(client().post("/dev/clock/advance", {{"seconds", 16 * 60}}).status, 200u);
  EXPECT_EQ(client().get("/api/account/status", viewing).status, 401u);
  EXPECT_EQ(client().get("/api/account/status", target.token).status, 200u);
}

TEST_F(Admin, ViewingEndsWhenTheOperatorLosesTheRole) {
  const auto op = operator_account("view-lost");
  const auto target = account("view-target");
  auto r = client().post("/api/admin/user/impersonate", {{"user_id", target.id}}, op.token);
  ASSERT_EQ(r.status, 200u);
  const std::string viewing = r.json["token"];
  EXPECT_EQ(client().get("/api/account/status", viewing).status, 200u);
  ASSERT_EQ(
      client().post("/api/admin/user/suspend", {{"user_id", op.id}, {"suspend", true}}, admin_token()).status,
      200u);
  EXPECT_EQ(client().get("/api/account/status", viewing).status, 401u);
}

TEST_F(Admin, DeletingRemovesEverythingOfTheAccountButNotOperators) {
  const auto target = account("delete");
  ASSERT_EQ(
      client()
          .post("/api/session/log", {{"symbol", "BOOM500"}, {"trades", 2}, {"result", -1.0}}, target.token)
          .status,
      200u);
  ASSERT_EQ(client().post("/api/support/conversations/create", {{"title", "Help"}}, target.token).status,
            200u);
  const auto admin = admin_token();
  const int64_t admin_id = client().get("/api/account/status", admin).json["user"]["id"];
  const auto op = operator_account("delete-op");

  struct Case {
    const char* what;
    json body;
    unsigned status;
    const char* code;
  };
  const Case refusals[] = {
      {"no confirmation", {{"user_id", target.id}}, 400, "confirmation_required"},
      {"wrong confirmation", {{"user_id", target.id}, {"confirm", "delete"}}, 400, "confirmation_required"},
      {"oneself", {{"user_id", admin_id}, {"confirm", "DELETE"}}, 400, "cannot_change_self"},
      {"another operator", {{"user_id", op.id}, {"confirm", "DELETE"}}, 403, "cannot_delete_operator"},
      {"unknown user", {{"user_id", 99999999}, {"confirm", "DELETE"}}, 404, "user_not_found"},
  };
  for (const auto& c : refusals) {
    auto r = client().post("/api/admin/user/delete", c.body, admin);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.json["error"]["code"], c.code) << c.what;
  }
  EXPECT_EQ(client().get("/api/account/status", target.token).status, 200u);

  auto r = client().post("/api/admin/user/delete", {{"user_id", target.id}, {"confirm", "DELETE"}}, admin);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(client().get("/api/account/status", target.token).status, 401u);
  EXPECT_EQ(client().get("/api/admin/user/detail?user_id=" + std::to_string(target.id), admin).status, 404u);
  Connection c(s_server->data_dir() + "/varnel.db");
  for (const char* table : {"session_log", "support_conversations"}) {
    auto s = c.query(std::string("SELECT COUNT(*) FROM ") + table + " WHERE user_id = ?", target.id);
    s.next();
    EXPECT_EQ(s.i64(0), 0) << table;
  }
  // The deletion itself stays on record.
  const auto row = last_audit(target.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->action, "user_delete");
  EXPECT_EQ(json::parse(row->details)["email"], target.email);
}

TEST_F(Admin, DemoSignalQueuesATriggerForDemoUsersOnly) {
  const auto admin = admin_token();
  const int64_t demo_id = client().get("/api/account/status", demo_token()).json["user"]["id"];
  auto r =
      client().post("/api/admin/demo/signal_trigger", {{"user_id", demo_id}, {"symbol", "CRASH500"}}, admin);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_FALSE(r.json["dm_sent"].get<bool>());
  auto pending = client().get("/api/demo/trigger", demo_token());
  ASSERT_EQ(pending.status, 200u);
  EXPECT_NE(pending.body.find("CRASH500"), std::string::npos) << pending.body;

  const auto plain = account("signal");
  EXPECT_EQ(client()
                .post("/api/admin/demo/signal_trigger", {{"user_id", plain.id}, {"symbol", "BOOM500"}}, admin)
                .status,
            400u);
  EXPECT_EQ(client()
                .post("/api/admin/demo/signal_trigger", {{"user_id", demo_id}, {"symbol", "BOOM300N"}}, admin)
                .status,
            400u);
}

}  // namespace

}  // namespace varnel::test
