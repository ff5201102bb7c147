// Broker link with its three reconnections and refusal codes, balance sync and presence.
#include "fixture.hpp"

namespace varnel::test {

std::vector<std::string> ServerTest::extra_args() { return {}; }

namespace {

using nlohmann::json;

json accounts(const std::string& real, const std::string& demo) {
  return json::array({{{"loginid", demo}, {"is_virtual", true}, {"currency", "USD"}},
                      {{"loginid", real}, {"is_virtual", false}, {"currency", "USD"}}});
}

class Deriv : public ServerTest {};

TEST_F(Deriv, ReconnectingTheSameAccountUsesOneOfThreeAttempts) {
  const auto t = new_user("bind");
  const json body = {{"accounts", accounts("CR100001", "VRTC100001")}};
  ASSERT_EQ(client().post("/api/deriv/bind", body, t).status, 200u);
  // Re-sending the link while it is active (every app start) costs nothing.
  ASSERT_EQ(client().post("/api/deriv/bind", body, t).status, 200u);
  auto status = client().get("/api/deriv/status", t);
  EXPECT_EQ(status.json["attempts_used"], 0);
  EXPECT_EQ(status.json["attempts_remaining"], 3);
  EXPECT_EQ(status.json["deriv_loginid"], "CR100001");

  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(client().post("/api/deriv/disconnect", json::object(), t).status, 200u);
    ASSERT_EQ(client().post("/api/deriv/bind", body, t).status, 200u) << "reconnect " << i;
    EXPECT_EQ(client().get("/api/deriv/status", t).json["attempts_remaining"], 3 - i);
  }
  ASSERT_EQ(client().post("/api/deriv/disconnect", json::object(), t).status, 200u);
  auto refused = client().post("/api/deriv/bind", body, t);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.error_code(), "deriv_attempts_exhausted");
}

TEST_F(Deriv, OnlyTheFirstAccountAndNeverAnotherUsersAccount) {
  const auto first = new_user("owner");
  const auto second = new_user("intruder");
  ASSERT_EQ(client().post("/api/deriv/bind", {{"accounts", accounts("CR200001", "VRTC200001")}}, first).status, 200u);

  auto taken = client().post("/api/deriv/bind", {{"accounts", accounts("CR200001", "VRTC200002")}}, second);
  EXPECT_EQ(taken.status, 409u);
  EXPECT_EQ(taken.error_code(), "deriv_already_bound");

  auto other = client().post("/api/deriv/bind", {{"accounts", accounts("CR200099", "VRTC200099")}}, first);
  EXPECT_EQ(other.status, 403u);
  EXPECT_EQ(other.error_code(), "deriv_account_mismatch");
  // A refusal uses no attempt.
  EXPECT_EQ(client().get("/api/deriv/status", first).json["attempts_used"], 0);
}

TEST_F(Deriv, BindValidatesTheAccountList) {
  const auto t = new_user("badbind");
  const json cases[] = {
      json::object(),
      {{"accounts", json::array()}},
      {{"accounts", "CR1"}},
      {{"accounts", json::array({"CR1"})}},
      {{"accounts", json::array({{{"is_virtual", false}}})}},
      {{"accounts", json::array({{{"loginid", "CR1"}, {"is_virtual", "no"}}})}},
  };
  for (const auto& body : cases) EXPECT_EQ(client().post("/api/deriv/bind", body, t).status, 400u) << body;
  EXPECT_EQ(client().post("/api/deriv/bind", cases[1]).status, 401u);
}

TEST_F(Deriv, SyncAcceptsOnlyTheLinkedAccounts) {
  const auto t = new_user("sync");
  const json balances = {{"loginid", "CR300001"}, {"real_balance", 1234.5}, {"real_currency", "USD"}, {"demo_balance", nullptr}};
  EXPECT_EQ(client().post("/api/deriv/sync", balances, t).error_code(), "deriv_not_bound");
  ASSERT_EQ(client().post("/api/deriv/bind", {{"accounts", accounts("CR300001", "VRTC300001")}}, t).status, 200u);
  EXPECT_EQ(client().post("/api/deriv/sync", balances, t).status, 200u);
  auto foreign = balances;
  foreign["loginid"] = "CR999999";
  EXPECT_EQ(client().post("/api/deriv/sync", foreign, t).error_code(), "deriv_account_mismatch");
  auto bad = balances;
  bad["real_balance"] = "lots";
  EXPECT_EQ(client().post("/api/deriv/sync", bad, t).status, 400u);
}

TEST_F(Deriv, PresenceBeatsCountAsActiveUntilGoodbye) {
  const auto t = new_user("presence");
  auto active = [&] { return client().get("/api/stats/public", t).json["active_users"].get<int64_t>(); };
  const int64_t before = active();
  const json beat = {{"fingerprint", "5f0c1c34-8d5e-4f5e-9d55-3a1d9a1a2b3c"},
                     {"state", "active"},
                     {"deriv", {{"loginid", "CR1"}, {"real_balance", 10.5}, {"real_currency", "USD"}, {"demo_balance", 10000}}}};
  ASSERT_EQ(client().post("/api/presence/beat", beat, t).status, 200u);
  EXPECT_EQ(active(), before + 1);
  auto idle = beat;
  idle["state"] = "idle";
  idle.erase("deriv");
  EXPECT_EQ(client().post("/api/presence/beat", idle, t).status, 200u);
  EXPECT_EQ(active(), before + 1);  // one user, however many beats

  auto bad_state = beat;
  bad_state["state"] = "asleep";
  EXPECT_EQ(client().post("/api/presence/beat", bad_state, t).status, 400u);
  EXPECT_EQ(client().post("/api/presence/beat", {{"state", "active"}}, t).status, 400u);

  ASSERT_EQ(client().post("/api/presence/bye", {{"fingerprint", beat["fingerprint"]}}, t).status, 200u);
  EXPECT_EQ(active(), before);
}

}  // namespace
}  // namespace varnel::test
