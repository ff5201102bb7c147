// Broker link: accounts confirmed with the broker (the real simulator) through the user's access
// token, the three reconnections and refusal codes, balance sync and presence.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "broker_process.hpp"
#include "http_client.hpp"
#include "server_process.hpp"

namespace varnel::test {

namespace {

using nlohmann::json;

// The simulator's seeded logins.
constexpr const char* k_alice_real = "CR100001";
constexpr const char* k_alice_demo = "VRTC200001";
constexpr const char* k_bob_real = "CR100002";
constexpr const char* k_bob_demo = "VRTC200002";

// The demo account is listed first on purpose: a server that simply took the first entry as the
// real one would fail the deriv_loginid checks.
json accounts(const std::string& real, const std::string& demo) {
  return json::array({{{"loginid", demo}, {"is_virtual", true}, {"currency", "USD"}},
                      {{"loginid", real}, {"is_virtual", false}, {"currency", "USD"}}});
}

json bind_body(const json& list, const std::string& access_token) {
  return {{"accounts", list}, {"access_token", access_token}};
}

// One broker simulator for the binary; a fresh server (and so a fresh database) for each test, since
// the simulator has only two logins and a linked account stays taken.
class Deriv : public ::testing::Test {
 protected:
  // Without a simulator the pointer stays null and SetUp skips each test, so the test bodies can
  // use s_broker without checking it.
  static void SetUpTestSuite() {
    if (BrokerProcess::available()) s_broker = new BrokerProcess();
  }
  static void TearDownTestSuite() {
    delete s_broker;
    s_broker = nullptr;
  }
  void SetUp() override {
    if (!s_broker) GTEST_SKIP() << "the broker simulator is not part of this build";
    start_server({"--broker-rest", s_broker->rest_url()});
  }
  // Tests call this again to change the server's options. The old server is ended before the new
  // one starts; assigning alone would start the second while the first still runs. Users and
  // tokens made before the call do not carry over to the new database.
  void start_server(std::vector<std::string> args) {
    m_server.reset();
    m_server = std::make_unique<ServerProcess>(std::move(args));
  }

  // Built on each call, since the port changes whenever start_server replaces the server.
  Client client() const { return Client(m_server->port()); }
  // The counter is shared by all tests of the binary, so the same tag never gives the same email
  // twice.
  std::string new_user(const std::string& tag) const {
    static int n = 0;
    return client().register_user(tag + std::to_string(++n) + "@example.com");
  }
  json link_status(const std::string& t) const { return client().get("/api/deriv/status", t).json; }

  // Created and deleted once for the suite, so whatever a test switches on in the simulator stays
  // on for the tests after it.
  static inline BrokerProcess* s_broker = nullptr;
  std::unique_ptr<ServerProcess> m_server;
};

// An attempt is used by linking again after a disconnect, not by the first link and not by
// repeating an active one.
TEST_F(Deriv, ReconnectingTheSameAccountUsesOneOfThreeAttempts) {
  const auto t = new_user("bind");
  const json body = bind_body(accounts(k_alice_real, k_alice_demo), s_broker->access_token("alice"));
  ASSERT_EQ(client().post("/api/deriv/bind", body, t).status, 200u);
  // Re-sending the link while it is active (every app start) costs nothing.
  ASSERT_EQ(client().post("/api/deriv/bind", body, t).status, 200u);
  auto status = link_status(t);
  EXPECT_EQ(status["attempts_used"], 0);
  EXPECT_EQ(status["attempts_remaining"], 3);
  EXPECT_EQ(status["deriv_loginid"], k_alice_real);

  // The remaining attempts go 2, 1, 0 for i = 1, 2, 3.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(client().post("/api/deriv/disconnect", json::object(), t).status, 200u);
    ASSERT_EQ(client().post("/api/deriv/bind", body, t).status, 200u) << "reconnect " << i;
    EXPECT_EQ(link_status(t)["attempts_remaining"], 3 - i);
  }
  // Disconnecting still works with no attempts left; it is the link after it that is refused.
  ASSERT_EQ(client().post("/api/deriv/disconnect", json::object(), t).status, 200u);
  auto refused = client().post("/api/deriv/bind", body, t);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.error_code(), "deriv_attempts_exhausted");
}

// Two separate rules with their own codes: an account linked to one user is refused to another
// with 409, and a user who has linked one account cannot change to a different one, which gives
// 403.
TEST_F(Deriv, OnlyTheFirstAccountAndNeverAnotherUsersAccount) {
  const auto first = new_user("owner");
  const auto second = new_user("second");
  const auto alice = s_broker->access_token("alice");
  ASSERT_EQ(
      client().post("/api/deriv/bind", bind_body(accounts(k_alice_real, k_alice_demo), alice), first).status,
      200u);

  // The same broker login signed in on a second Varnel account.
  auto taken =
      client().post("/api/deriv/bind", bind_body(accounts(k_alice_real, k_alice_demo), alice), second);
  EXPECT_EQ(taken.status, 409u);
  EXPECT_EQ(taken.error_code(), "deriv_already_bound");

  // These accounts do belong to this token, so the refusal can only come from the earlier link.
  auto other = client().post(
      "/api/deriv/bind", bind_body(accounts(k_bob_real, k_bob_demo), s_broker->access_token("bob")), first);
  EXPECT_EQ(other.status, 403u);
  EXPECT_EQ(other.error_code(), "deriv_account_mismatch");
  // A refusal uses no attempt.
  EXPECT_EQ(link_status(first)["attempts_used"], 0);
}

// The list in the request is only a claim. The server must compare it with what the broker reports
// for the token, and one account that does not match is enough to refuse the whole list.
TEST_F(Deriv, AccountsTheBrokerDoesNotListForTheTokenAreRefusedAndTheOwnerCanStillLink) {
  const auto intruder = new_user("intruder");
  const auto bob = s_broker->access_token("bob");
  const json claims[] = {
      accounts(k_alice_real, k_alice_demo),  // someone else's accounts
      accounts(k_alice_real, k_bob_demo),    // one own, one not
      json::array(
          {{{"loginid", "CR999999"}, {"is_virtual", false}, {"currency", "USD"}}}),  // no such account
  };
  // The same user can try all the claims because none of them may link anything, which is checked
  // after the loop.
  for (const auto& claim : claims) {
    auto r = client().post("/api/deriv/bind", bind_body(claim, bob), intruder);
    EXPECT_EQ(r.status, 403u) << claim;
    EXPECT_EQ(r.error_code(), "deriv_account_unverified") << claim;
    EXPECT_EQ(r.json["error"]["message"],
              "Deriv did not confirm these accounts for your login - reconnect your Deriv account");
  }
  EXPECT_TRUE(link_status(intruder)["deriv_loginid"].is_null());

  // The owner of the accounts is not locked out.
  const auto owner = new_user("victim");
  // The refused claims above must not have reserved the accounts, or this would end in
  // deriv_already_bound.
  auto r =
      client().post("/api/deriv/bind",
                    bind_body(accounts(k_alice_real, k_alice_demo), s_broker->access_token("alice")), owner);
  EXPECT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(link_status(owner)["deriv_loginid"], k_alice_real);
}

// is_virtual from the client is not relied on: the link is keyed by the account that the broker
// calls real.
TEST_F(Deriv, TheBrokersAccountTypesDecideWhichAccountKeysTheLink) {
  const auto t = new_user("types");
  // The client calls the demo account real; the broker knows better.
  const json swapped = json::array({{{"loginid", k_alice_demo}, {"is_virtual", false}, {"currency", "USD"}},
                                    {{"loginid", k_alice_real}, {"is_virtual", true}, {"currency", "USD"}}});
  ASSERT_EQ(client().post("/api/deriv/bind", bind_body(swapped, s_broker->access_token("alice")), t).status,
            200u);
  EXPECT_EQ(link_status(t)["deriv_loginid"], k_alice_real);
}

TEST_F(Deriv, BindValidatesTheRequest) {
  const auto t = new_user("badbind");
  const auto token = s_broker->access_token("alice");
  // The cases go through the fields in turn: accounts missing, empty, not a list, without objects,
  // without a loginid, and with a flag that is text; then the token missing, empty and not text.
  const json cases[] = {
      {{"access_token", token}},
      {{"accounts", json::array()}, {"access_token", token}},
      {{"accounts", "CR1"}, {"access_token", token}},
      {{"accounts", json::array({"CR1"})}, {"access_token", token}},
      {{"accounts", json::array({{{"is_virtual", false}}})}, {"access_token", token}},
      {{"accounts", json::array({{{"loginid", "CR1"}, {"is_virtual", "no"}}})}, {"access_token", token}},
      {{"accounts", accounts(k_alice_real, k_alice_demo)}},                        // no token
      {{"accounts", accounts(k_alice_real, k_alice_demo)}, {"access_token", ""}},  // empty token
      {{"accounts", accounts(k_alice_real, k_alice_demo)}, {"access_token", 42}},  // not text
  };
  for (const auto& body : cases) {
    auto r = client().post("/api/deriv/bind", body, t);
    EXPECT_EQ(r.status, 400u) << body;
    EXPECT_EQ(r.error_code(), "invalid_field") << body;
  }
  // This body is invalid as well, so the 401 shows that the login is checked before the fields.
  EXPECT_EQ(client().post("/api/deriv/bind", cases[0]).status, 401u);
  EXPECT_TRUE(link_status(t)["deriv_loginid"].is_null());
}

// Separates the broker saying no, which gives 401 and asks the user to reconnect, from the broker
// not answering properly, which gives 502 and asks to try again. Neither may leave a link behind.
TEST_F(Deriv, BrokerRefusalsAndOutagesBindNothing) {
  const auto t = new_user("outage");
  const json list = accounts(k_alice_real, k_alice_demo);

  const auto expired = s_broker->access_token("alice");
  // Makes the simulator refuse a token it has just issued, as happens when a session runs out.
  s_broker->control("/control/expire-tokens", json{{"access_token", expired}}.dump());
  auto refused = client().post("/api/deriv/bind", bind_body(list, expired), t);
  EXPECT_EQ(refused.status, 401u);
  EXPECT_EQ(refused.error_code(), "deriv_token_invalid");
  EXPECT_EQ(refused.json["error"]["message"],
            "Your Deriv session has expired - reconnect your Deriv account");

  auto garbage = client().post("/api/deriv/bind", bind_body(list, "not-a-token"), t);
  EXPECT_EQ(garbage.error_code(), "deriv_token_invalid");

  // A new token, as the first one is now expired and would hide the failure being tested.
  const auto good = s_broker->access_token("alice");
  // With a count of 1 only the next request fails, so the setting does not leak into later tests.
  // The broker's 503 reaches the client as 502.
  s_broker->control("/control/rest-fail", R"({"status":503,"count":1})");
  auto failing = client().post("/api/deriv/bind", bind_body(list, good), t);
  EXPECT_EQ(failing.status, 502u);
  EXPECT_EQ(failing.error_code(), "deriv_unavailable");
  EXPECT_EQ(failing.json["error"]["message"],
            "Could not reach Deriv to confirm your account - please try again");
  EXPECT_TRUE(link_status(t)["deriv_loginid"].is_null());

  // Nothing listening, and a TLS address where the peer speaks plain HTTP.
  const std::string down[] = {"http://127.0.0.1:" + std::to_string(closed_port()),
                              "https://127.0.0.1:" + std::to_string(s_broker->port())};
  // Each address needs its own server, since the broker's address is fixed at start. The new
  // server has a new database, so a new user is registered too.
  for (const auto& url : down) {
    start_server({"--broker-rest", url});
    const auto u = new_user("down");
    auto r = client().post("/api/deriv/bind", bind_body(list, good), u);
    EXPECT_EQ(r.status, 502u) << url;
    EXPECT_EQ(r.error_code(), "deriv_unavailable") << url;
    EXPECT_TRUE(link_status(u)["deriv_loginid"].is_null()) << url;
  }
}

TEST_F(Deriv, AStalledBrokerHoldsNoServerThreadAndTimesOut) {
  // One server thread: a bind that waited on it would stall every other request.
  start_server({"--broker-rest", s_broker->rest_url(), "--threads", "1"});
  const auto t = new_user("stall");
  const auto token = s_broker->access_token("alice");
  // From here the broker leaves requests unanswered until the release below.
  s_broker->control("/control/stall");
  const auto started = std::chrono::steady_clock::now();
  // Runs on its own thread because the call blocks until the server gives up on the broker.
  auto pending = std::async(std::launch::async, [&] {
    return client().post("/api/deriv/bind", bind_body(accounts(k_alice_real, k_alice_demo), token), t);
  });
  EXPECT_EQ(client().get("/api/meta/version").status, 200u);
  // A wait of zero only asks for the state: timeout means the bind has no answer yet, although the
  // server has already served another request.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  auto r = pending.get();
  // Measured from before the bind was sent, so the limit of 15 seconds covers the whole wait.
  const auto waited = std::chrono::steady_clock::now() - started;
  // Comes before the checks, so that the shared simulator works again for later tests whatever
  // they find.
  s_broker->control("/control/release");
  EXPECT_EQ(r.status, 502u);
  EXPECT_EQ(r.error_code(), "deriv_unavailable");
  EXPECT_LT(waited, std::chrono::seconds(15));
  EXPECT_TRUE(link_status(t)["deriv_loginid"].is_null());
}

TEST_F(Deriv, SyncAcceptsOnlyTheLinkedAccounts) {
  const auto t = new_user("sync");
  // A null balance is accepted; a balance given as text, tried at the end, is not.
  const json balances = {{"loginid", k_alice_real},
                         {"real_balance", 1234.5},
                         {"real_currency", "USD"},
                         {"demo_balance", nullptr}};
  // Has to come before the bind: without a link there is no account to compare with, which has its
  // own code.
  EXPECT_EQ(client().post("/api/deriv/sync", balances, t).error_code(), "deriv_not_bound");
  ASSERT_EQ(client()
                .post("/api/deriv/bind",
                      bind_body(accounts(k_alice_real, k_alice_demo), s_broker->access_token("alice")), t)
                .status,
            200u);
  EXPECT_EQ(client().post("/api/deriv/sync", balances, t).status, 200u);
  // Copies the accepted body and changes one field, so nothing else can explain the refusal.
  auto foreign = balances;
  foreign["loginid"] = "CR999999";
  EXPECT_EQ(client().post("/api/deriv/sync", foreign, t).error_code(), "deriv_account_mismatch");
  auto bad = balances;
  bad["real_balance"] = "lots";
  EXPECT_EQ(client().post("/api/deriv/sync", bad, t).status, 400u);
}

TEST_F(Deriv, PresenceBeatsCountAsActiveUntilGoodbye) {
  const auto t = new_user("presence");
  // Reads the public count anew each time. The tests compare it with the value taken before the
  // first beat instead of expecting a fixed number.
  auto active = [&] { return client().get("/api/stats/public", t).json["active_users"].get<int64_t>(); };
  const int64_t before = active();
  // The account named here was never linked, and the beat is still accepted, unlike a sync. The
  // deriv block is optional too, as the idle beat below goes without it.
  const json beat = {
      {"fingerprint", "5f0c1c34-8d5e-4f5e-9d55-3a1d9a1a2b3c"},
      {"state", "active"},
      {"deriv",
       {{"loginid", "CR1"}, {"real_balance", 10.5}, {"real_currency", "USD"}, {"demo_balance", 10000}}}};
  ASSERT_EQ(client().post("/api/presence/beat", beat, t).status, 200u);
  EXPECT_EQ(active(), before + 1);
  // An idle beat keeps the user in the count; it neither removes nor adds one.
  auto idle = beat;
  idle["state"] = "idle";
  idle.erase("deriv");
  EXPECT_EQ(client().post("/api/presence/beat", idle, t).status, 200u);
  EXPECT_EQ(active(), before + 1);  // one user, however many beats

  auto bad_state = beat;
  bad_state["state"] = "asleep";
  EXPECT_EQ(client().post("/api/presence/beat", bad_state, t).status, 400u);
  // The state alone is not enough: without a fingerprint the beat is refused.
  EXPECT_EQ(client().post("/api/presence/beat", {{"state", "active"}}, t).status, 400u);

  // Sends the fingerprint of the earlier beats, and the user leaves the count at once without
  // waiting for a timeout.
  ASSERT_EQ(client().post("/api/presence/bye", {{"fingerprint", beat["fingerprint"]}}, t).status, 200u);
  EXPECT_EQ(active(), before);
}

}  // namespace
}  // namespace varnel::test
