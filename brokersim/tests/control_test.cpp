// The control API: every switch, seen from a client's side.
#include <gtest/gtest.h>

#include "test_client.hpp"

namespace brokersim::testing {
namespace {

const std::string public_ws = "/trading/v1/options/ws/public";

// The tests share one running simulator, so a switch left on by one would change the next. The
// reset before and after each test keeps them independent of their order.
class Control : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests pay for a single start. TearDownTestSuite deletes
  // the simulator.
  static void SetUpTestSuite() { sim = new RunningSim(test_options()); }
  static void TearDownTestSuite() { delete sim; }
  void SetUp() override { control(port(), "reset"); }
  void TearDown() override { control(port(), "reset"); }
  static unsigned short port() { return sim->port(); }
  static RunningSim* sim;
};
RunningSim* Control::sim = nullptr;

TEST_F(Control, StateCountsSocketsAndTheirStreams) {
  WsClient a(port(), public_ws), b(port(), public_ws);
  a.call({{"ticks", "BOOM500"}, {"subscribe", 1}});
  a.call({{"ticks_history", "BOOM500"},
          {"style", "candles"},
          {"granularity", 60},
          {"count", 3},
          {"subscribe", 1}});
  // The answered ping shows that the second socket is in service before the state is read,
  // although it has no streams.
  b.call({{"ping", 1}});
  const json state = control_state(port());
  EXPECT_EQ(state["open_sockets"], 2);
  EXPECT_EQ(state["subscriptions"], 2);
  std::vector<std::size_t> per_socket;
  for (const auto& s : state["sockets"]) per_socket.push_back(s["subscriptions"].size());
  // Sorted so that the check does not depend on the order in which the sockets are listed.
  std::sort(per_socket.begin(), per_socket.end());
  EXPECT_EQ(per_socket, (std::vector<std::size_t>{0, 2}));
  EXPECT_TRUE(state["markets"]["BOOM500"]["quote"].is_number());
}

TEST_F(Control, DropClosesEverySocket) {
  WsClient a(port(), public_ws), b(port(), public_ws);
  a.call({{"ticks", "CRASH500"}, {"subscribe", 1}});
  // Both sockets have had an answer before the drop, so the expected count is exactly 2.
  b.call({{"ping", 1}});
  EXPECT_EQ(control(port(), "drop").as_json()["dropped"], 2);
  EXPECT_TRUE(a.closed_by_peer());
  EXPECT_TRUE(b.closed_by_peer());
  EXPECT_EQ(control_state(port())["open_sockets"], 0);
  WsClient again(port(), public_ws);  // new connections are welcome
  EXPECT_EQ(again.call({{"ping", 1}})["ping"], "pong");
}

// The delay is set after the subscription, so only the later ping and the REST call meet it.
TEST_F(Control, DelayHoldsAnswersButNotStreams) {
  WsClient ws(port(), public_ws);
  ws.call({{"ticks", "BOOM500"}, {"subscribe", 1}});
  control(port(), "delay", {{"ms", 400}});
  const auto sent = std::chrono::steady_clock::now();
  ws.send({{"ping", 1}, {"req_id", 900}});
  // Ticks keep flowing while the answer waits.
  EXPECT_EQ(ws.next_of("tick", 2s)["msg_type"], "tick");
  const json pong = ws.next_of("ping", 3s);
  EXPECT_EQ(pong["req_id"], 900);
  // The limit is 50 ms below the configured 400 ms to leave room for timer error. Without any
  // delay the answer would come far too early to pass.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 350ms);
  const auto rest = http_call(port(), "GET", "/trading/v1/options/accounts");
  // The call carries no token, so 401 is its normal answer and shows that the request was still
  // handled.
  EXPECT_EQ(rest.status, 401);  // delayed, not lost
}

TEST_F(Control, StallHoldsAnswersUntilReleased) {
  WsClient ws(port(), public_ws);
  control(port(), "stall");
  ws.send({{"ping", 1}, {"req_id", 5}});
  // Silence for 300 ms alone could mean a slow answer; the count of stalled answers that follows
  // shows that it is being held.
  EXPECT_FALSE(ws.try_recv(300ms).has_value());
  EXPECT_EQ(control_state(port())["faults"]["stalled_answers"], 1);
  EXPECT_EQ(control(port(), "release").as_json()["released"], 1);
  EXPECT_EQ(ws.recv()["req_id"], 5);
}

TEST_F(Control, RefuseTurnsAwayNewConnectionsForAWhile) {
  WsClient kept(port(), public_ws);
  control(port(), "refuse", {{"ms", 60000}});
  // The client reports a refused upgrade by throwing, with the HTTP status in its text. Reaching
  // ADD_FAILURE means that the connection was accepted.
  try {
    WsClient refused(port(), public_ws);
    ADD_FAILURE() << "upgrade accepted while refusing";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("503"), std::string::npos) << e.what();
  }
  EXPECT_EQ(http_call(port(), "GET", "/trading/v1/options/accounts").status, 503);
  EXPECT_EQ(kept.call({{"ping", 1}})["ping"], "pong");  // open sockets carry on
  // Zero ends the refusal at once; otherwise the 60 seconds set above would still be running.
  control(port(), "refuse", {{"ms", 0}});
  EXPECT_EQ(WsClient(port(), public_ws).call({{"ping", 1}})["ping"], "pong");
}

TEST_F(Control, SpikeMovesTheMarketNow) {
  struct Row {
    const char* symbol;
    bool up;
  };
  for (const Row& r : {Row{"BOOM500", true}, Row{"CRASH1000", false}}) {
    SCOPED_TRACE(r.symbol);
    WsClient ws(port(), public_ws);
    const double before = ws.call({{"ticks", r.symbol}, {"subscribe", 1}})["tick"]["quote"];
    const double spiked = control(port(), "spike", {{"symbol", r.symbol}}).as_json()["quote"];
    EXPECT_EQ(spiked > before, r.up);
    // The move must be over 0.15 percent of the price, which is more than 7.5 points at 5000.
    EXPECT_GT(std::fabs(spiked - before) / before, 0.0015);
    bool seen = false;
    // The spiked quote may come after ordinary ticks, so up to 50 are read until one equals it.
    for (int i = 0; i < 50 && !seen; ++i) seen = ws.next_of("tick")["tick"]["quote"] == spiked;
    EXPECT_TRUE(seen);
  }
  EXPECT_EQ(control(port(), "spike", {{"symbol", "NOPE"}}).status, 400);
}

TEST_F(Control, RestFailAnswersTheChosenStatusForTheNextCalls) {
  const std::string token = sign_in(port())["access_token"];
  const std::map<std::string, std::string> auth = {{"Authorization", "Bearer " + token}};
  control(port(), "rest-fail", {{"status", 500}, {"count", 2}});
  // Uses up both failures. The third call then succeeds with the same token, which shows that the
  // count ran out and the sign-in was kept.
  for (int i = 0; i < 2; ++i) {
    const auto res = http_call(port(), "GET", "/trading/v1/options/accounts", "", auth);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.as_json()["errors"][0]["status"], 500);
  }
  EXPECT_EQ(http_call(port(), "GET", "/trading/v1/options/accounts", "", auth).status, 200);
  // Only matching paths count: the token endpoint is untouched by the default prefix.
  control(port(), "rest-fail", {{"status", 401}, {"count", 1}});
  // This 400 is the endpoint's own answer to an unknown grant type, not the 401 that was set. The
  // accounts call after it still gets the 401, so the fault had not been used up.
  EXPECT_EQ(http_call(port(), "POST", "/oauth2/token", "grant_type=x").status, 400);
  EXPECT_EQ(http_call(port(), "GET", "/trading/v1/options/accounts", "", auth).status, 401);
  // On the token endpoint a simulated fault answers the OAuth error form, as that endpoint does.
  const std::pair<int, const char*> oauth_faults[] = {
      {400, "invalid_grant"}, {500, "server_error"}, {503, "temporarily_unavailable"}};
  for (const auto& [status, error] : oauth_faults) {
    // A count of 1 makes each fault serve exactly one call, so no status carries over into the
    // next round of the loop.
    control(port(), "rest-fail", {{"status", status}, {"count", 1}, {"path", "/oauth2/token"}});
    const auto res = http_call(port(), "POST", "/oauth2/token", "grant_type=x");
    EXPECT_EQ(res.status, status);
    EXPECT_EQ(res.as_json()["error"], error) << res.body;
    EXPECT_EQ(res.as_json()["error_description"], "Simulated failure (" + std::to_string(status) + ").");
  }
}

TEST_F(Control, ResetRestoresSeededBalancesAndClearsSwitches) {
  // Moves the account away from its seeded state, so the final checks can tell a real reset from
  // values that never changed.
  control(port(), "accounts/CR100001", {{"balance", 1.5}, {"refused_markets", json::array()}});
  control(port(), "delay", {{"ms", 50}});
  control(port(), "reset");
  const json state = control_state(port());
  EXPECT_EQ(state["faults"]["delay_ms"], 0);
  EXPECT_EQ(state["accounts"][0]["balance"], 1000.0);
  EXPECT_EQ(state["accounts"][0]["refused_markets"].size(), 2u);
}

TEST_F(Control, BadControlRequests) {
  // The cases differ in what is wrong: a value of the wrong type and a body that is not JSON give
  // 400, while an unknown command and an unknown account give 404.
  EXPECT_EQ(control(port(), "delay", {{"ms", "soon"}}).status, 400);
  EXPECT_EQ(http_call(port(), "POST", "/control/delay", "{not json").status, 400);
  EXPECT_EQ(control(port(), "no-such-thing").status, 404);
  EXPECT_EQ(control(port(), "accounts/XX1").status, 404);
}

// Starts a simulator of its own, without the Control fixture, because the shared one has the
// control API switched on and the fixture's reset relies on it.
TEST(ControlOff, ControlApiAndTestApprovalAreAbsentWithoutTheFlag) {
  RunningSim plain(test_options(false));
  EXPECT_EQ(http_call(plain.port(), "GET", "/control/state").status, 404);
  EXPECT_EQ(http_call(plain.port(), "POST", "/control/drop").status, 404);
  EXPECT_NE(http_call(plain.port(), "POST", "/oauth2/auth/approve", "client_id=x").status, 200);
}

}  // namespace
}  // namespace brokersim::testing
