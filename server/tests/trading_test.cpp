// Session journal, bot events, signal look-up, simulated settlement, demo triggers, catalogue.
#include <filesystem>

#include "db.hpp"
#include "fixture.hpp"

namespace varnel::test {

// Defines the fixture's member for this test program; the empty list asks for no additional server
// arguments.
std::vector<std::string> ServerTest::extra_args() { return {}; }

namespace {

using nlohmann::json;

// Names the suite and adds nothing to the fixture. Tests that count journal records make a new
// user first, so records of other tests do not change their totals.
class Trading : public ServerTest {};

TEST_F(Trading, SessionJournalIsPerUserNewestFirst) {
  const auto t = new_user("journal");
  const auto other = new_user("journal-other");
  // Three sessions are posted, two by one user and one by another. Only the first two may come
  // back below, which shows that the journal is filtered by user.
  ASSERT_EQ(
      client().post("/api/session/log", {{"symbol", "Boom 500"}, {"trades", 3}, {"result", -1.25}}, t).status,
      200u);
  // The optional fields go in as bot_sku and signal_event_id and are read back below as botSku and
  // signalEventId.
  ASSERT_EQ(client()
                .post("/api/session/log",
                      {{"symbol", "Crash 1000"},
                       {"trades", 1},
                       {"result", 2.5},
                       {"bot_sku", "bot-setup-hunter"},
                       {"simulated", true},
                       {"signal_event_id", 7}},
                      t)
                .status,
            200u);
  ASSERT_EQ(
      client().post("/api/session/log", {{"symbol", "Boom 300"}, {"trades", 2}, {"result", 0}}, other).status,
      200u);

  auto log = client().get("/api/session/log?limit=300", t);
  ASSERT_EQ(log.status, 200u);
  const auto& sessions = log.json["sessions"];
  ASSERT_EQ(sessions.size(), 2u);
  // This session was posted second, so finding it at index 0 proves the newest-first order.
  EXPECT_EQ(sessions[0]["symbol"], "Crash 1000");
  EXPECT_EQ(sessions[0]["botSku"], "bot-setup-hunter");
  EXPECT_EQ(sessions[0]["simulated"], true);
  EXPECT_EQ(sessions[0]["signalEventId"], 7);
  EXPECT_EQ(sessions[1]["symbol"], "Boom 500");
  EXPECT_DOUBLE_EQ(sessions[1]["result"].get<double>(), -1.25);
  // A session sent without a bot has no botSku key at all, rather than a null one.
  EXPECT_FALSE(sessions[1].contains("botSku"));
  // Equal times are allowed, because both posts can fall within the same tick of the clock. The
  // order of the two must therefore hold even when their times do not differ.
  EXPECT_GE(sessions[0]["time"].get<int64_t>(), sessions[1]["time"].get<int64_t>());
  EXPECT_EQ(sessions[0]["created_at"].get<std::string>().size(), 19u);

  EXPECT_EQ(client().get("/api/session/log?limit=1", t).json["sessions"].size(), 1u);
  EXPECT_EQ(client().get("/api/session/log?limit=zero", t).status, 400u);
  // Each body breaks one rule: trades as text, no result, no symbol, and a negative number of
  // trades.
  const json bad[] = {{{"symbol", "Boom 500"}, {"trades", "3"}, {"result", 1}},
                      {{"symbol", "Boom 500"}, {"trades", 3}},
                      {{"trades", 3}, {"result", 1}},
                      {{"symbol", "Boom 500"}, {"trades", -1}, {"result", 1}}};
  for (const auto& b : bad) EXPECT_EQ(client().post("/api/session/log", b, t).status, 400u) << b;
}

TEST_F(Trading, ASessionIdKeepsASessionSentTwiceOnce) {
  const auto t = new_user("journal-id");
  const std::string id = "5b1f8c2e-0d4a-4c5e-9f3b-2a7d6e8c1b90";
  const json session = {{"symbol", "Boom 500"}, {"trades", 3}, {"result", -1.25}, {"session_id", id}};
  auto first = client().post("/api/session/log", session, t);
  ASSERT_EQ(first.status, 200u) << first.body;

  // Sent again (an answer lost on the way): the record already kept answers, nothing is added.
  json again = session;
  // A different result shows which version is kept: the journal must still say -1.25 below, not 9.
  again["result"] = 9;
  auto repeated = client().post("/api/session/log", again, t);
  ASSERT_EQ(repeated.status, 200u) << repeated.body;
  EXPECT_EQ(repeated.json["id"], first.json["id"]);
  ASSERT_EQ(
      client().post("/api/session/log", {{"symbol", "Boom 300"}, {"trades", 1}, {"result", 1}}, t).status,
      200u);

  // Takes a copy, because the response it comes from is a temporary that is gone after this
  // statement. Of three posts by this user two records remain, as the repeated one added nothing.
  const auto sessions = client().get("/api/session/log", t).json["sessions"];
  ASSERT_EQ(sessions.size(), 2u);
  // Without an id the two spellings differ: session_id is present and null, while sessionId is
  // left out.
  EXPECT_TRUE(sessions[0]["session_id"].is_null());
  EXPECT_FALSE(sessions[0].contains("sessionId"));
  EXPECT_EQ(sessions[1]["id"], first.json["id"]);
  EXPECT_EQ(sessions[1]["session_id"], id);
  EXPECT_EQ(sessions[1]["sessionId"], id);
  EXPECT_DOUBLE_EQ(sessions[1]["result"].get<double>(), -1.25);

  // Ids are the user's own: another user's session of the same id is a record of its own.
  const auto other = new_user("journal-id-other");
  auto theirs = client().post("/api/session/log", session, other);
  ASSERT_EQ(theirs.status, 200u);
  EXPECT_NE(theirs.json["id"], first.json["id"]);
  EXPECT_EQ(client().get("/api/session/log", other).json["sessions"].size(), 1u);
}

TEST_F(Trading, SessionIdsAreShortPlainText) {
  const auto t = new_user("journal-bad-id");
  const json base = {{"symbol", "Boom 500"}, {"trades", 1}, {"result", 0.5}};
  // One id for each kind of refusal: a space, a slash, a letter outside ASCII, quote and
  // semicolon, one character too many, and a number instead of text. The 64 characters accepted
  // below and the 65 refused here fix the limit from both sides.
  for (const json& id : {json("has space"), json("a/b"), json("caf\u00e9"), json("x';--"),
                         json(std::string(65, 'a')), json(42)}) {
    json body = base;
    body["session_id"] = id;
    auto r = client().post("/api/session/log", body, t);
    EXPECT_EQ(r.status, 400u) << id;
    EXPECT_EQ(r.error_code(), "invalid_field") << id;
  }
  json longest = base;
  longest["session_id"] = std::string(64, 'Z');
  EXPECT_EQ(client().post("/api/session/log", longest, t).status, 200u);
  // Only the longest allowed id left a record, so the refused posts stored nothing.
  EXPECT_EQ(client().get("/api/session/log", t).json["sessions"].size(), 1u);
}

TEST_F(Trading, AnOlderJournalIsUpgradedAndKeepsItsRecords) {
  if (test_postgres()) GTEST_SKIP() << "upgrades an older SQLite file";
  const auto data = s_server->data_dir() + "-older-journal";
  // This folder lies outside the temporary folders that ServerProcess deletes, so it outlives the
  // first server. That server runs only to create the file with its tables and seeded users, and
  // the braces end it before the file is changed.
  std::filesystem::create_directories(data);
  { ServerProcess first({"--data", data}); }
  {
    // The journal as it was before sessions had ids, with one record in it.
    const auto db = open_sqlite(data + "/varnel.db");
    Connection& c = *db;
    // The index goes before the column, as SQLite refuses to drop a column that an index uses.
    // Setting user_version back makes the file claim the older schema, so that the next start has
    // steps to apply. The insert finds the seeded user by email; if there were none it would add
    // no row, and the size check after the upgrade would fail.
    c.exec_script(
        std::string(k_undo_sqlite_steps_after_6) +
        "DROP INDEX session_log_user_session; ALTER TABLE session_log DROP COLUMN session_id;"
        "PRAGMA user_version = 2;"
        "INSERT INTO session_log (user_id, symbol, trades, result, created_ms) "
        "SELECT id, 'Crash 500', 2, 3.5, 1700000000000 FROM users WHERE email = 'user@varnel.local';");
  }
  // The connection above is closed by now, so this server has the file to itself when it starts
  // and upgrades it.
  ServerProcess upgraded({"--data", data});
  Client api(upgraded.port());
  const auto t = api.login("user@varnel.local", ServerProcess::user_password);
  auto old = api.get("/api/session/log", t).json["sessions"];
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0]["symbol"], "Crash 500");
  EXPECT_TRUE(old[0]["session_id"].is_null());

  const json session = {
      {"symbol", "Boom 1000"}, {"trades", 1}, {"result", 1}, {"session_id", "after-upgrade-1"}};
  ASSERT_EQ(api.post("/api/session/log", session, t).status, 200u);
  // Sending the same id twice checks that the upgrade also restored the rule against duplicates:
  // one old record and one new one make two, not three.
  ASSERT_EQ(api.post("/api/session/log", session, t).status, 200u);
  auto now = api.get("/api/session/log", t).json["sessions"];
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0]["sessionId"], "after-upgrade-1");
  // ServerProcess removes only the folder it made itself, so this one is deleted here.
  std::filesystem::remove_all(data);
}

TEST_F(Trading, BotEventsAndSignalLookup) {
  const auto t = new_user("bot");
  EXPECT_EQ(client().post("/api/bot/event", {{"text", "🤖 *Setup Hunter* started"}}, t).status, 200u);
  EXPECT_EQ(client().post("/api/bot/event", {{"text", ""}}, t).status, 400u);

  const std::string base = "/api/setuphunter/signal-lookup?symbol=BOOM500&direction=up&trigger_epoch=";
  auto first = client().get(base + "1800000000", t);
  ASSERT_EQ(first.status, 200u);
  ASSERT_TRUE(first.json["signal_event_id"].is_number_integer());
  // A trigger a minute apart on the same market and side is the same signal.
  EXPECT_EQ(client().get(base + "1800000060", t).json["signal_event_id"], first.json["signal_event_id"]);
  // This trigger comes 9000 seconds after the first, against 60 for the one before, and must get
  // an id of its own.
  EXPECT_NE(client().get(base + "1800009000", t).json["signal_event_id"], first.json["signal_event_id"]);
  // Each query has one fault: an unknown market, an unknown direction, a trigger time that is not
  // a number, and no trigger time.
  for (const char* q :
       {"symbol=EURUSD&direction=up&trigger_epoch=1", "symbol=BOOM500&direction=left&trigger_epoch=1",
        "symbol=BOOM500&direction=up&trigger_epoch=soon", "symbol=BOOM500&direction=up"})
    EXPECT_EQ(client().get(std::string("/api/setuphunter/signal-lookup?") + q, t).status, 400u) << q;
}

TEST_F(Trading, SimulatedSettlementCountsEachContractOnce) {
  const auto t = demo_token();
  // The demo account is not new for this test, so the balances are read first and all later checks
  // are relative to them.
  const auto start = client().get("/api/account/status", t).json["sim_account"];
  const double demo0 = start["demo_balance"];
  const double real0 = start["real_balance"];

  // The profits add up to 1.5 - 0.25 = 1.25. json::array says outright that results is a list,
  // where plain braces leave the library to choose between array and object.
  const json body = {{"wallet", "demo"},
                     {"results", json::array({{{"local_contract_id", "sim-1"}, {"profit", 1.5}},
                                              {{"local_contract_id", "sim-2"}, {"profit", -0.25}}})}};
  auto settled = client().post("/api/sim/settle", body, t);
  ASSERT_EQ(settled.status, 200u) << settled.body;
  EXPECT_DOUBLE_EQ(settled.json["sim_account"]["demo_balance"].get<double>(), demo0 + 1.25);
  EXPECT_DOUBLE_EQ(settled.json["sim_account"]["real_balance"].get<double>(), real0);

  // The same results again (an answer lost on the way) change nothing.
  auto repeated = client().post("/api/sim/settle", body, t);
  // Counting the contracts twice would give demo0 + 2.5 here.
  EXPECT_DOUBLE_EQ(repeated.json["sim_account"]["demo_balance"].get<double>(), demo0 + 1.25);

  // The contract id is a number this time, which is accepted as well as text. The loss of 3 is
  // taken from the real balance.
  auto real = client().post(
      "/api/sim/settle",
      {{"wallet", "real"}, {"results", json::array({{{"local_contract_id", 17}, {"profit", -3}}})}}, t);
  EXPECT_DOUBLE_EQ(real.json["sim_account"]["real_balance"].get<double>(), real0 - 3);
  // Asking again through the status endpoint shows that the new balance was stored, not merely
  // answered.
  EXPECT_DOUBLE_EQ(client().get("/api/account/status", t).json["sim_account"]["real_balance"].get<double>(),
                   real0 - 3);

  // In order: an unknown wallet, refused even with nothing to settle; a result without profit; a
  // profit given as text; and no results at all.
  const json bad[] = {
      {{"wallet", "gold"}, {"results", json::array()}},
      {{"wallet", "demo"}, {"results", json::array({{{"local_contract_id", "x"}}})}},
      {{"wallet", "demo"}, {"results", json::array({{{"local_contract_id", "x"}, {"profit", "1"}}})}},
      {{"wallet", "demo"}}};
  for (const auto& b : bad) EXPECT_EQ(client().post("/api/sim/settle", b, t).status, 400u) << b;
  // Ordinary users have no simulated account.
  EXPECT_EQ(client().post("/api/sim/settle", body, new_user("notdemo")).status, 403u);
}

TEST_F(Trading, DemoTriggersReachOnlyTheirUser) {
  const auto t = demo_token();
  EXPECT_TRUE(client().get("/api/demo/trigger", t).json["trigger"].is_null());
  // Only the symbol is sent; the direction checked below is filled in by the server.
  auto made = client().post("/dev/users/demo@varnel.local/demo_trigger", {{"symbol", "CRASH500"}});
  ASSERT_EQ(made.status, 200u);
  auto trigger = client().get("/api/demo/trigger", t).json["trigger"];
  EXPECT_EQ(trigger["symbol"], "CRASH500");
  EXPECT_EQ(trigger["direction"], "down");

  const auto stranger = new_user("trigger-thief");
  EXPECT_TRUE(client().get("/api/demo/trigger", stranger).json["trigger"].is_null());
  // Even with the right id, another user gets 404, the answer for something that does not exist.
  EXPECT_EQ(client().post("/api/demo/trigger/consume", {{"trigger_id", trigger["id"]}}, stranger).status,
            404u);

  // The owner can still consume the trigger, so the stranger's attempt did not use it up.
  // Afterwards the look-up gives null again.
  ASSERT_EQ(client().post("/api/demo/trigger/consume", {{"trigger_id", trigger["id"]}}, t).status, 200u);
  EXPECT_TRUE(client().get("/api/demo/trigger", t).json["trigger"].is_null());
}

TEST_F(Trading, CatalogueHoldsTheSevenBotsWithOrderedParameters) {
  auto r = client().get("/api/bots/manifest", user_token());
  ASSERT_EQ(r.status, 200u);
  const auto& bots = r.json["bots"];
  std::vector<std::string> skus;
  for (const auto& b : bots) skus.push_back(b["sku"]);
  // Comparing whole vectors checks the order as well as the names, and the indexes used below rely
  // on that order.
  EXPECT_EQ(skus, (std::vector<std::string>{"bot-setup-hunter", "bot-boom-sentinel", "bot-crash-sentinel",
                                            "bot-trend-follower", "bot-rebound-planner", "bot-drift-follower",
                                            "bot-loss-shield"}));
  for (const auto& b : bots) EXPECT_EQ(b["type"], "bot");
  // Index 4 is bot-rebound-planner and index 1 is bot-boom-sentinel: a bot without a strategy type
  // has the key with null.
  EXPECT_EQ(bots[4]["strategy_type"], "rebound_planner");
  EXPECT_TRUE(bots[1]["strategy_type"].is_null());
  // The raw text keeps the table's parameter order.
  const auto direction = r.body.find("\"direction\":\"auto\",\"baseStake\":1");
  // This searches r.body because nlohmann::json sorts object keys by default: once parsed,
  // baseStake would come before direction whatever order was sent.
  EXPECT_NE(direction, std::string::npos);
  EXPECT_EQ(bots[0]["params"]["symbols"].size(), 4u);
}

}  // namespace
}  // namespace varnel::test
