// Balances and multiplier contracts over an account socket.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "test_client.hpp"
#include "ws_call_util.hpp"

namespace brokersim::testing {
namespace {

// One simulator and one access token serve the whole suite, while each test gets reset state and
// its own socket on CR100001. The request builder is public and static so that a test outside this
// fixture can use it too.
class AccountSocket : public ::testing::Test {
 public:
  static json proposal_request(const std::string& type, const std::string& symbol, double amount,
                               int multiplier, json limit_order = json::object()) {
    return {{"proposal", 1},
            {"contract_type", type},
            {"underlying_symbol", symbol},
            {"amount", amount},
            {"basis", "stake"},
            {"currency", "USD"},
            {"multiplier", multiplier},
            {"limit_order", limit_order}};
  }

 protected:
  static void SetUpTestSuite() {
    sim = new RunningSim(test_options());
    // Signing in once is enough because the token is still accepted after the reset that precedes
    // each test.
    token = new std::string(sign_in(sim->port())["access_token"].get<std::string>());
  }
  static void TearDownTestSuite() {
    delete sim;
    delete token;
  }
  // The reset comes first so that the new socket starts from the seeded state. Tests assert exact
  // figures, such as a balance of 1000 on CR100001 and 10000 on VRTC200001, and would otherwise
  // see the trades of the test before.
  void SetUp() override {
    control(sim->port(), "reset");
    ws = open_account_socket(sim->port(), *token, "CR100001");
  }

  json proposal(const std::string& type, const std::string& symbol, double amount, int multiplier,
                json limit_order = json::object()) {
    return ws->call(proposal_request(type, symbol, amount, multiplier, limit_order));
  }
  // Asks for a price and buys it at the stake. If the proposal is refused, its error is returned
  // in place of a buy answer, so a caller checks for "error" once for both steps.
  json buy(const std::string& type, const std::string& symbol, double amount, int multiplier,
           json limit_order = json::object()) {
    const json p = proposal(type, symbol, amount, multiplier, limit_order);
    if (p.contains("error")) return p;
    return ws->call({{"buy", p["proposal"]["id"]}, {"price", amount}});
  }
  // Reads the contract stream until it reports the close.
  json until_sold(const std::string& stream_id) {
    // Returns the contract's fields without the envelope. Updates sent while it was still open are
    // skipped, up to 500 messages; a stream that falls silent ends sooner, when next_of times out.
    for (int i = 0; i < 500; ++i) {
      const json m = ws->next_of("proposal_open_contract");
      EXPECT_EQ(m["subscription"]["id"], stream_id);
      if (m["proposal_open_contract"]["is_sold"] == 1) return m["proposal_open_contract"];
    }
    throw std::runtime_error("contract never closed");
  }

  static RunningSim* sim;
  static std::string* token;
  std::unique_ptr<WsClient> ws;
};
RunningSim* AccountSocket::sim = nullptr;
std::string* AccountSocket::token = nullptr;

TEST_F(AccountSocket, BalanceOfTheCurrentAccountAndOfAll) {
  const json plain = ws->call({{"balance", 1}});
  EXPECT_EQ(plain["balance"]["loginid"], "CR100001");
  EXPECT_EQ(plain["balance"]["balance"], 1000.0);
  EXPECT_EQ(plain["balance"]["currency"], "USD");
  EXPECT_FALSE(plain["balance"].contains("accounts"));

  // Asking for all accounts adds a map keyed by login id, which the plain answer above lacks.
  const json all = ws->call({{"balance", 1}, {"account", "all"}, {"subscribe", 1}});
  const auto& accounts = all["balance"]["accounts"];
  ASSERT_EQ(accounts.size(), 2u) << all;
  EXPECT_EQ(accounts["CR100001"]["demo_account"], 0);
  EXPECT_EQ(accounts["VRTC200001"]["demo_account"], 1);
  EXPECT_EQ(accounts["VRTC200001"]["balance"], 10000.0);
  EXPECT_EQ(accounts["VRTC200001"]["status"], 1);
  EXPECT_EQ(accounts["VRTC200001"]["type"], "deriv");
  // The stream id appears both inside the balance and in the subscription, and the two must agree.
  EXPECT_EQ(all["balance"]["id"], all["subscription"]["id"]);
}

TEST_F(AccountSocket, BuyWatchAndSellMoveTheBalanceAndTheStreams) {
  const std::string balance_stream =
      ws->call({{"balance", 1}, {"account", "all"}, {"subscribe", 1}})["subscription"]["id"];

  const json p = proposal("MULTUP", "BOOM500", 10, 100, {{"take_profit", 50}, {"stop_loss", 5}});
  ASSERT_FALSE(p.contains("error")) << p;
  const auto& q = p["proposal"];
  // The stake of 10 times the multiplier of 100 gives an exposure of 1000, on which 0.07 is
  // charged.
  EXPECT_EQ(q["commission"], 0.07);
  EXPECT_EQ(q["ask_price"], 10.0);
  EXPECT_TRUE(q["spot"].is_number());
  for (const char* order : {"take_profit", "stop_loss", "stop_out"}) {
    EXPECT_TRUE(q["limit_order"][order]["value"].is_string()) << order;
    EXPECT_TRUE(q["limit_order"][order]["display_name"].is_string()) << order;
  }
  EXPECT_EQ(q["limit_order"]["take_profit"]["order_amount"], 50.0);
  // Order amounts are signed as profit: a stop loss requested as 5 comes back as -5, a take profit
  // of 50 stays positive.
  EXPECT_EQ(q["limit_order"]["stop_loss"]["order_amount"], -5.0);
  // The stake limits are text with two decimals, unlike the numeric ask_price.
  EXPECT_EQ(q["validation_params"]["stake"]["min"], "1.00");
  EXPECT_EQ(q["validation_params"]["stake"]["max"], "2000.00");

  const json bought = ws->call({{"buy", q["id"]}, {"price", 10}});
  ASSERT_FALSE(bought.contains("error")) << bought;
  const auto contract_id = bought["buy"]["contract_id"].get<std::int64_t>();
  // The stake leaves the balance at the purchase: 1000 - 10 = 990.
  EXPECT_EQ(bought["buy"]["balance_after"], 990.0);
  EXPECT_EQ(bought["buy"]["buy_price"], 10.0);
  // The push may arrive before or after the buy answer. In the first case call has put it aside
  // and next_of finds it there.
  const json pushed = ws->next_of("balance");
  EXPECT_EQ(pushed["subscription"]["id"], balance_stream);
  EXPECT_EQ(pushed["balance"]["accounts"]["CR100001"]["balance"], 990.0);

  // The purchase used the proposal up, so its id now gets the same answer as one that was never
  // issued.
  const json used = ws->call({{"buy", q["id"]}, {"price", 10}});
  EXPECT_EQ(used["error"]["code"], "InvalidContractProposal");
  EXPECT_EQ(used["error"]["message"], "Unknown contract proposal");

  const json portfolio = ws->call({{"portfolio", 1}});
  ASSERT_EQ(portfolio["portfolio"]["contracts"].size(), 1u);
  EXPECT_EQ(portfolio["portfolio"]["contracts"][0]["contract_id"], contract_id);
  EXPECT_EQ(portfolio["portfolio"]["contracts"][0]["contract_type"], "MULTUP");

  const json first =
      ws->call({{"proposal_open_contract", 1}, {"contract_id", contract_id}, {"subscribe", 1}});
  const auto& poc = first["proposal_open_contract"];
  EXPECT_EQ(poc["contract_id"], contract_id);
  EXPECT_EQ(poc["is_sold"], 0);
  EXPECT_EQ(poc["status"], "open");
  EXPECT_EQ(poc["multiplier"], 100);
  EXPECT_EQ(poc["commission"], 0.07);
  EXPECT_EQ(poc["id"], first["subscription"]["id"]);
  const json update = ws->next_of("proposal_open_contract");
  EXPECT_EQ(update["proposal_open_contract"]["is_sold"], 0);

  // With a price of 0 the sale goes through at the market's current value. That value is not known
  // beforehand, so the proceeds are taken from the answer.
  const json sold = ws->call({{"sell", contract_id}, {"price", 0}});
  ASSERT_FALSE(sold.contains("error")) << sold;
  const double sold_for = sold["sell"]["sold_for"];
  // Rounded to cents as the balance is, because the plain sum can carry a binary remainder.
  // Proceeds of 9.93, for example, give 999.93.
  EXPECT_DOUBLE_EQ(sold["sell"]["balance_after"].get<double>(), std::round((990.0 + sold_for) * 100) / 100);
  // The sale refers back to the transaction that bought the contract, not to the contract id.
  EXPECT_EQ(sold["sell"]["reference_id"], bought["buy"]["transaction_id"]);
  // Updates from before the sale may still be queued, so the stream is read on until it reports
  // the close.
  const json last = until_sold(first["subscription"]["id"]);
  EXPECT_EQ(last["status"], "sold");
  EXPECT_DOUBLE_EQ(last["sell_price"].get<double>(), sold_for);
  // The stream ended with the close: forgetting it finds nothing.
  EXPECT_EQ(ws->call({{"forget", first["subscription"]["id"]}})["forget"], 0);
  EXPECT_TRUE(ws->call({{"portfolio", 1}})["portfolio"]["contracts"].empty());
  EXPECT_EQ(ws->call({{"sell", contract_id}, {"price", 0}})["error"]["code"], "InvalidSellContractProposal");
  // The control state lists every contract the account bought, closed ones with their final profit.
  const json state = control_state(sim->port());
  json listed;
  for (const auto& a : state["accounts"]) {
    if (a["loginid"] == "CR100001") listed = a["contracts"];
  }
  // If the account were not listed, the value would still be null, with size 0, and the test would
  // stop here before indexing it.
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["contract_id"], contract_id);
  EXPECT_EQ(listed[0]["open"], false);
  EXPECT_DOUBLE_EQ(listed[0]["profit"].get<double>(), last["profit"].get<double>());

  // A closed contract can still be looked up once by its id, although it has left the portfolio.
  const json final_state = ws->call({{"proposal_open_contract", 1}, {"contract_id", contract_id}});
  EXPECT_EQ(final_state["proposal_open_contract"]["is_sold"], 1);
  EXPECT_FALSE(final_state.contains("subscription"));

  // The exit fields hold the sale under every name the documentation lists.
  for (const char* name : {"exit_spot", "exit_tick", "sell_spot"}) {
    // The three names must agree on both the price and its matching _time field.
    EXPECT_EQ(last[name], last["exit_spot"]) << name;
    EXPECT_EQ(last[std::string(name) + "_time"], last["exit_spot_time"]) << name;
  }
  // Equal nulls would also pass the loop above, so one of the fields is checked to be a real
  // number.
  EXPECT_TRUE(last["exit_spot"].is_number()) << last;
  // Asked to follow a contract that is already closed, the broker answers its final state and starts
  // no stream; its current_spot goes on with the market while the exit stays at the sale.
  bool moved = false;
  // The market may not have moved yet, or may stand at the exit price again, so the question is
  // repeated. With 20 ms between tries, 200 of them allow at least 4 seconds.
  for (int i = 0; i < 200 && !moved; ++i) {
    const json closed =
        ws->call({{"proposal_open_contract", 1}, {"contract_id", contract_id}, {"subscribe", 1}});
    ASSERT_FALSE(closed.contains("subscription")) << closed;
    ASSERT_FALSE(closed.contains("error")) << closed;
    const auto& c = closed["proposal_open_contract"];
    EXPECT_EQ(c["is_sold"], 1);
    EXPECT_EQ(c["exit_spot"], last["exit_spot"]);
    moved = c["current_spot"] != c["exit_spot"];
    if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(moved) << "current_spot never left the exit spot";
}

TEST_F(AccountSocket, SpikesCloseContractsAtTakeProfitStopLossAndStopOut) {
  struct Row {
    const char* name;
    const char* type;
    json limit_order;
    int spikes;
    const char* status;
    bool whole_stake_lost;
  };
  // A spike on this market goes up, in favour of MULTUP and against MULTDOWN. The exposure is 10 *
  // 400 = 4000, so a profit or loss of 1 needs a move of roughly 0.025 percent before commission,
  // and losing the whole stake roughly 0.25 percent. Three spikes are sent for the latter.
  const Row rows[] = {
      {"take profit", "MULTUP", {{"take_profit", 1}}, 1, "won", false},
      {"stop loss", "MULTDOWN", {{"stop_loss", 1}}, 1, "lost", false},
      {"stop-out", "MULTDOWN", json::object(), 3, "lost", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Read anew for each row, because the rows share an account and the earlier results stay in
    // its balance.
    const double before = ws->call({{"balance", 1}})["balance"]["balance"];
    const json bought = buy(r.type, "BOOM1000", 10, 400, r.limit_order);
    ASSERT_FALSE(bought.contains("error")) << bought;
    const auto id = bought["buy"]["contract_id"].get<std::int64_t>();
    const json first = ws->call({{"proposal_open_contract", 1}, {"contract_id", id}, {"subscribe", 1}});
    // Sent after the subscription is in place, so that the close is reported on the stream being
    // watched.
    for (int i = 0; i < r.spikes; ++i) control(sim->port(), "spike", {{"symbol", "BOOM1000"}});
    const json last = until_sold(first["subscription"]["id"]);
    EXPECT_EQ(last["status"], r.status);
    const double profit = last["profit"];
    if (r.whole_stake_lost) {
      // The loss stops at the stake of 10, however far the spikes went beyond the stop-out level.
      EXPECT_EQ(profit, -10.0);
    }
    const double after = ws->call({{"balance", 1}})["balance"]["balance"];
    // The stake was taken at the purchase and comes back with the result at the close, so the net
    // change is the profit. The tolerance absorbs floating-point error and is well below a cent.
    EXPECT_NEAR(after, before + profit, 0.001);
  }
}

TEST_F(AccountSocket, ProposalAndBuyRefusals) {
  struct Row {
    const char* name;
    const char* symbol;
    double amount;
    int multiplier;
    json limit_order;
    const char* code;
    const char* message;  // empty: any text
  };
  // Each row breaks one rule for a stake limited to 1.00 to 2000.00 and, on BOOM500, multipliers
  // of 100 to 400. The stake of 2500 also exceeds the balance of 1000, yet the answer names the
  // stake limit. A stop loss of 11 is more than the stake of 10 could lose.
  const Row rows[] = {
      {"stake too small", "BOOM500", 0.5, 100, json::object(), "ContractBuyValidationError",
       "Please enter a stake amount that's higher than $1.00."},
      {"stake too large", "BOOM500", 2500, 100, json::object(), "ContractBuyValidationError",
       "Please enter a stake amount that's lower than $2000.00."},
      {"multiplier outside the range", "BOOM500", 10, 5, json::object(), "ContractBuyValidationError",
       "Multiplier is not in acceptable range. Accepts 100,200,300,400."},
      {"stop loss above the stake",
       "BOOM500",
       10,
       100,
       {{"stop_loss", 11}},
       "ContractBuyValidationError",
       ""},
      {"negative take profit", "BOOM500", 10, 100, {{"take_profit", -1}}, "ContractBuyValidationError", ""},
      {"unknown market", "BOOM42", 10, 100, json::object(), "InvalidSymbol", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const json answer = proposal("MULTUP", r.symbol, r.amount, r.multiplier, r.limit_order);
    EXPECT_EQ(answer["error"]["code"], r.code);
    if (*r.message) {
      EXPECT_EQ(answer["error"]["message"], r.message);
    }
    // A refusal keeps the type of its request, so a client can tell which call failed.
    EXPECT_EQ(answer["msg_type"], "proposal");
  }

  // Markets refused on the account price, but buying answers InvalidInputAsset.
  const json p = proposal("MULTUP", "BOOM300N", 10, 5);
  ASSERT_FALSE(p.contains("error")) << p;
  // A one-off proposal for this market is priced normally and the refusal comes at the purchase.
  // The same request with subscribe is refused straight away, as a later test shows.
  const json refused = ws->call({{"buy", p["proposal"]["id"]}, {"price", 10}});
  EXPECT_EQ(refused["error"]["code"], "InvalidInputAsset");
  EXPECT_EQ(refused["error"]["message"], "Trading is not offered for this asset.");

  // A balance of 5 cannot pay the stake of 10, although the market and the stake are acceptable in
  // themselves.
  control(sim->port(), "accounts/CR100001", {{"balance", 5}});
  EXPECT_EQ(buy("MULTUP", "BOOM500", 10, 100)["error"]["code"], "InsufficientBalance");
  EXPECT_EQ(ws->call({{"buy", "not-a-proposal"}, {"price", 10}})["error"]["code"], "InvalidContractProposal");
}

TEST_F(AccountSocket, ProposalStreamRepricesOnEveryTickUntilForgotten) {
  json req = proposal_request("MULTUP", "BOOM500", 10, 100, {{"take_profit", 5}, {"stop_loss", 3}});
  req["subscribe"] = 1;
  const json first = ws->call(req);
  ASSERT_FALSE(first.contains("error")) << first;
  const std::string stream = first["subscription"]["id"];
  std::set<std::string> ids;
  // The first answer and each update: a fresh id, and prices worked out from that tick's spot.
  std::vector<json> seen{first};
  // Together with the first answer this gives five prices to check.
  for (int i = 0; i < 4; ++i) seen.push_back(ws->next_of("proposal"));
  std::int64_t last_time = 0;
  for (const json& m : seen) {
    EXPECT_EQ(m["msg_type"], "proposal");
    EXPECT_EQ(m["subscription"]["id"], stream);
    EXPECT_EQ(m["req_id"], first["req_id"]);
    const auto& q = m["proposal"];
    // Inserting into the set reports false for an id seen before, so a repeated one fails here.
    EXPECT_TRUE(ids.insert(q["id"].get<std::string>()).second) << "repeated id " << q["id"];
    EXPECT_EQ(q["ask_price"], 10.0);
    EXPECT_EQ(q["commission"], 0.07);
    // Two updates may carry the same time, but it must not run backwards.
    EXPECT_GE(q["spot_time"].get<std::int64_t>(), last_time);
    last_time = q["spot_time"];
    const double spot = q["spot"];
    // Take profit 5 and stop loss 3 on an exposure of 1000, commission included.
    EXPECT_EQ(q["limit_order"]["take_profit"]["value"], price_text(spot * (1 + 5.07 / 1000)));
    // The commission of 0.07 counts against the holder from the start. A profit of 5 therefore
    // needs a move worth 5.07, while a loss of 3 is reached after 2.93 and the loss of the full
    // stake of 10 after 9.93. At a spot of 5000 the levels are 5025.35, 4985.35 and 4950.35.
    EXPECT_EQ(q["limit_order"]["stop_loss"]["value"], price_text(spot * (1 - 2.93 / 1000)));
    EXPECT_EQ(q["limit_order"]["stop_out"]["value"], price_text(spot * (1 - 9.93 / 1000)));
  }

  // The repeat differs from the first request only in the req_id that call assigns, which does not
  // make it another stream.
  const json again = ws->call(req);
  EXPECT_EQ(again["error"]["code"], "AlreadySubscribed");
  EXPECT_FALSE(again.contains("subscription"));

  EXPECT_EQ(ws->call({{"forget", stream}})["forget"], 1);
  // Updates already on their way may still arrive; after a ping's answer none may follow.
  ws->call({{"ping", 1}});
  // Late updates read during the ping were put aside by call, and try_recv does not look there.
  // Whatever it returns was therefore read after the ping's answer. At 20 ms a tick, 200 ms of
  // silence spans about ten ticks.
  for (auto m = ws->try_recv(200ms); m; m = ws->try_recv(200ms)) {
    ADD_FAILURE() << "message after forget: " << *m;
  }
  // Forgotten, the same request subscribes anew.
  const json renewed = ws->call(req);
  ASSERT_TRUE(renewed.contains("subscription")) << renewed;
  EXPECT_NE(renewed["subscription"]["id"], stream);
  const json all = ws->call({{"forget_all", "proposal"}});
  // The answer lists the ids of the streams it stopped. The first stream was forgotten before, so
  // only the renewed one is there.
  EXPECT_EQ(all["forget_all"], json::array({renewed["subscription"]["id"]}));
}

// Runs its own simulator, since the tick interval of 60000 ms has to differ from the shared one.
// Only the newest price and the one before it can be bought, so a stray tick would shift which ids
// are still valid.
TEST(ProposalStream, StreamedPricesCanBeBoughtUntilSuperseded) {
  // Markets that tick only when told to, so that it is known which prices went out.
  RunningSim sim(test_options(true, 60000));
  auto ws = open_account_socket(sim.port(), sign_in(sim.port())["access_token"], "CR100001");
  // A spike makes the market tick at once, so each call leads to one new price on the stream.
  auto tick = [&] { control(sim.port(), "spike", {{"symbol", "CRASH500"}}); };
  json req = AccountSocket::proposal_request("MULTDOWN", "CRASH500", 10, 100);
  req["subscribe"] = 1;
  const json first = ws->call(req);
  ASSERT_FALSE(first.contains("error")) << first;
  tick();
  // The update is awaited before the next tick is sent, which fixes the order of the prices:
  // first, u1, u2.
  const json u1 = ws->next_of("proposal");
  tick();
  const json u2 = ws->next_of("proposal");
  // Shows that the spike moved the market, so that the update is a new price and not the first one
  // repeated.
  EXPECT_NE(u1["proposal"]["spot"], first["proposal"]["spot"]);
  // Two newer prices went out: the first one is superseded.
  EXPECT_EQ(ws->call({{"buy", first["proposal"]["id"]}, {"price", 10}})["error"]["code"],
            "InvalidContractProposal");

  // The newest, and the one before it (a buy sent just as a new price went out), can be bought.
  std::set<std::int64_t> contracts;
  // The older price is bought first, which must leave the newer one valid. After each purchase the
  // same id is tried again and must be refused.
  for (const json* m : {&u1, &u2}) {
    const json bought = ws->call({{"buy", (*m)["proposal"]["id"]}, {"price", 10}});
    ASSERT_FALSE(bought.contains("error")) << bought;
    EXPECT_EQ(bought["buy"]["buy_price"], 10.0);
    contracts.insert(bought["buy"]["contract_id"].get<std::int64_t>());
    // Each price buys once.
    EXPECT_EQ(ws->call({{"buy", (*m)["proposal"]["id"]}, {"price", 10}})["error"]["code"],
              "InvalidContractProposal");
  }
  // A set drops duplicates, so a size of 2 means that the two purchases made separate contracts.
  EXPECT_EQ(contracts.size(), 2u);
  EXPECT_EQ(ws->call({{"portfolio", 1}})["portfolio"]["contracts"].size(), 2u);

  // The stream runs on after a buy; forgetting it withdraws its prices.
  tick();
  const json u3 = ws->next_of("proposal");
  // The whole subscription object is compared, so the update has to belong to the stream opened at
  // the start.
  EXPECT_EQ(u3["subscription"], first["subscription"]);
  EXPECT_EQ(ws->call({{"forget", first["subscription"]["id"]}})["forget"], 1);
  // This price was the newest and had not been bought, so the refusal can only come from
  // forgetting its stream.
  EXPECT_EQ(ws->call({{"buy", u3["proposal"]["id"]}, {"price", 10}})["error"]["code"],
            "InvalidContractProposal");
}

TEST_F(AccountSocket, RefusedProposalStreamsAnswerOnceAndNeverStart) {
  struct Row {
    const char* name;
    const char* symbol;
    double amount;
    int multiplier;
    const char* code;
    const char* message;
  };
  // The first two rows fail on the stake itself. The last is a valid request for a market closed
  // to this account, which a stream refuses at the proposal with the error a one-off proposal
  // would bring only at the purchase.
  const Row rows[] = {
      {"stake too small", "BOOM500", 0.5, 100, "ContractBuyValidationError",
       "Please enter a stake amount that's higher than $1.00."},
      {"stake too large", "BOOM500", 2500, 100, "ContractBuyValidationError",
       "Please enter a stake amount that's lower than $2000.00."},
      {"market refused to the account", "BOOM300N", 10, 5, "InvalidInputAsset",
       "Trading is not offered for this asset."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    json req = proposal_request("MULTUP", r.symbol, r.amount, r.multiplier);
    req["subscribe"] = 1;
    const json answer = ws->call(req);
    EXPECT_EQ(answer["error"]["code"], r.code);
    EXPECT_EQ(answer["error"]["message"], r.message);
    EXPECT_FALSE(answer.contains("subscription"));
  }
  // An empty list means that none of the refused requests left a stream registered.
  EXPECT_EQ(ws->call({{"forget_all", "proposal"}})["forget_all"], json::array());
  // At a tick interval of 20 ms, 300 ms covers about fifteen ticks, enough for a stream that had
  // started after all to show itself.
  EXPECT_FALSE(ws->try_recv(300ms)) << "a refused stream sent a message";

  // Public sockets price every market, refused or not, as a stream too.
  WsClient pub(sim->port(), "/trading/v1/options/ws/public");
  json req = proposal_request("MULTUP", "BOOM300N", 10, 5);
  req["subscribe"] = 1;
  // The same market and multiplier were refused above; a public socket is tied to no account, so
  // no account's refusals apply.
  const json priced = pub.call(req);
  ASSERT_FALSE(priced.contains("error")) << priced;
  // A second message under the same subscription shows that the stream runs, beyond the first
  // answer.
  EXPECT_EQ(pub.next_of("proposal")["subscription"], priced["subscription"]);
}

TEST_F(AccountSocket, BalanceStreamsFollowTheAccountTheSocketIsOn) {
  // The client switches accounts by opening a socket on the other account and subscribing again
  // there; the old socket closes.
  const json before = ws->call({{"balance", 1}, {"account", "all"}, {"subscribe", 1}});
  EXPECT_EQ(before["balance"]["loginid"], "CR100001");
  // Destroying the client closes its socket, so the streams below belong to the new socket alone.
  ws.reset();
  auto demo = open_account_socket(sim->port(), *token, "VRTC200001");
  const json first = demo->call({{"balance", 1}, {"account", "all"}, {"subscribe", 1}});
  // The request without "account" is a different stream from the one for all accounts, so one
  // socket may hold both.
  const json own = demo->call({{"balance", 1}, {"subscribe", 1}});
  EXPECT_EQ(first["balance"]["loginid"], "VRTC200001");
  EXPECT_EQ(first["balance"]["balance"], 10000.0);
  EXPECT_EQ(own["balance"]["loginid"], "VRTC200001");
  // The stream for all accounts lists the real account too, although the socket is on the demo
  // one.
  EXPECT_EQ(first["balance"]["accounts"]["CR100001"]["balance"], 1000.0);
  const std::string all_stream = first["subscription"]["id"];
  const std::string own_stream = own["subscription"]["id"];
  // Both streams of the socket report one change of its own account.
  auto next_pair = [&] {
    // Keyed by stream id, so the two messages may come in either order. A size of 2 also rules out
    // one stream reporting twice while the other stays silent.
    std::map<std::string, json> got;
    for (int i = 0; i < 2; ++i) {
      const json m = demo->next_of("balance");
      got[m["subscription"]["id"]] = m["balance"];
    }
    EXPECT_EQ(got.size(), 2u);
    return got;
  };

  // The exposure is 20 * 400 = 8000, so a take profit of 1 needs a rise of little more than 0.0125
  // percent, which one spike brings.
  const json p = demo->call(proposal_request("MULTUP", "BOOM1000", 20, 400, {{"take_profit", 1}}));
  const json bought = demo->call({{"buy", p["proposal"]["id"]}, {"price", 20}});
  ASSERT_FALSE(bought.contains("error")) << bought;
  auto got = next_pair();
  EXPECT_EQ(got[all_stream]["loginid"], "VRTC200001");
  // The stake of 20 has left the demo account, 10000 - 20 = 9980, while the real account keeps its
  // 1000.
  EXPECT_EQ(got[all_stream]["balance"], 9980.0);
  EXPECT_EQ(got[all_stream]["accounts"]["VRTC200001"]["balance"], 9980.0);
  EXPECT_EQ(got[all_stream]["accounts"]["CR100001"]["balance"], 1000.0);
  EXPECT_EQ(got[own_stream]["balance"], 9980.0);
  EXPECT_EQ(got[own_stream]["loginid"], "VRTC200001");

  // Closed by its take profit on the next spike: the credit reaches both streams.
  control(sim->port(), "spike", {{"symbol", "BOOM1000"}});
  got = next_pair();
  // How far the spike goes is not fixed in advance, so the balance is read from one stream and the
  // other must agree with it.
  const double after_close = got[own_stream]["balance"];
  EXPECT_GT(after_close, 9980.0);
  EXPECT_EQ(got[all_stream]["accounts"]["VRTC200001"]["balance"], after_close);

  // The real account changes elsewhere: only the stream of all accounts hears of it.
  control(sim->port(), "accounts/CR100001", {{"balance", 750}});
  const json other = demo->next_of("balance");
  EXPECT_EQ(other["subscription"]["id"], all_stream);
  EXPECT_EQ(other["balance"]["accounts"]["CR100001"]["balance"], 750.0);
  // The change is in the real account's entry, but the top-level login id and balance still
  // describe the account the socket is on.
  EXPECT_EQ(other["balance"]["loginid"], "VRTC200001");
  EXPECT_EQ(other["balance"]["balance"], after_close);
  demo->call({{"ping", 1}});
  EXPECT_FALSE(demo->try_recv(300ms)) << "the demo account's own stream heard of the real account";
}

// contracts_for on an account socket answers for that account: a market it may not trade offers
// nothing, and once the account may trade it the market is offered again.
TEST_F(AccountSocket, ContractsForOffersOnlyTheMarketsTheAccountMayTrade) {
  // Returns the number of contract types on offer: 2 for MULTUP and MULTDOWN, 0 when the market is
  // closed to the account. A closed market is an empty list, not an error.
  auto offered = [&](const char* symbol) {
    const json answer = ws->call({{"contracts_for", symbol}});
    EXPECT_FALSE(answer.contains("error")) << answer;
    return answer["contracts_for"]["available"].size();
  };
  EXPECT_EQ(offered("BOOM300N"), 0u);
  EXPECT_EQ(offered("CRASH300N"), 0u);
  EXPECT_EQ(offered("BOOM500"), 2u);
  // The new list replaces the old one instead of adding to it, so BOOM300N is offered again while
  // CRASH300N stays refused. The change takes effect on the socket already open.
  control(sim->port(), "accounts/CR100001", {{"refused_markets", json::array({"CRASH300N"})}});
  EXPECT_EQ(offered("BOOM300N"), 2u);
  EXPECT_EQ(offered("CRASH300N"), 0u);
}

// One login buys a contract and another, with its own token and account on the same simulator,
// asks for it by its real id.
TEST_F(AccountSocket, ContractsOfAnotherLoginAreInvisible) {
  const json bought = buy("MULTUP", "BOOM500", 10, 100);
  const auto id = bought["buy"]["contract_id"].get<std::int64_t>();
  const std::string bob = sign_in(sim->port(), "bob")["access_token"];
  auto other = open_account_socket(sim->port(), bob, "CR100002");
  // Looking up another login's contract gives an empty object and no error, whereas selling it
  // gets the same code as selling a closed one.
  EXPECT_TRUE(
      other->call({{"proposal_open_contract", 1}, {"contract_id", id}})["proposal_open_contract"].empty());
  EXPECT_EQ(other->call({{"sell", id}, {"price", 0}})["error"]["code"], "InvalidSellContractProposal");
  EXPECT_TRUE(other->call({{"portfolio", 1}})["portfolio"]["contracts"].empty());
}

TEST_F(AccountSocket, DemoSocketTradesTheDemoAccount) {
  // The same token opens a socket on either account of the login. The account named in the URL
  // request decides which one the socket serves, here while the fixture's socket on the real
  // account is still open.
  auto demo = open_account_socket(sim->port(), *token, "VRTC200001");
  const json b = demo->call({{"balance", 1}});
  EXPECT_EQ(b["balance"]["loginid"], "VRTC200001");
  EXPECT_EQ(b["balance"]["balance"], 10000.0);
}

}  // namespace
}  // namespace brokersim::testing
