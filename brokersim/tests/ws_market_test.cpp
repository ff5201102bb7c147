// Market data over the public WebSocket, the envelope, and how bad input is answered.
#include <gtest/gtest.h>

#include <regex>

#include "test_client.hpp"

namespace brokersim::testing {
namespace {

const std::string public_ws = "/trading/v1/options/ws/public";

// The suite shares one simulator, while gtest builds a new fixture object, and so a new socket,
// for each test. Subscriptions and request ids therefore start afresh, but market state carries
// over. SetUpTestSuite runs before the first fixture is built, which is why the ws initialiser can
// use sim.
class PublicSocket : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim = new RunningSim(test_options()); }
  static void TearDownTestSuite() {
    delete sim;
    sim = nullptr;
  }
  static RunningSim* sim;
  WsClient ws{sim->port(), public_ws};
};
RunningSim* PublicSocket::sim = nullptr;

// Accepts lower-case hex in groups of 8-4-4-4-12. A value that is not a string gives false,
// because the type is checked before get could throw.
bool is_stream_id(const json& v) {
  static const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  return v.is_string() && std::regex_match(v.get<std::string>(), form);
}

TEST_F(PublicSocket, PingAnswersPongWithReqIdAndEcho) {
  const json answer = ws.call({{"ping", 1}});
  EXPECT_EQ(answer["msg_type"], "ping");
  EXPECT_EQ(answer["ping"], "pong");
  // This is the first call on a fresh socket, so the client numbered it 1.
  EXPECT_EQ(answer["req_id"], 1);
  EXPECT_EQ(answer["echo_req"]["ping"], 1);
}

TEST_F(PublicSocket, SingleTickHasNoSubscription) {
  const json answer = ws.call({{"ticks", "BOOM500"}});
  EXPECT_EQ(answer["msg_type"], "tick");
  EXPECT_FALSE(answer.contains("subscription"));
  EXPECT_EQ(answer["tick"]["symbol"], "BOOM500");
  EXPECT_EQ(answer["tick"]["pip_size"], 3);
  EXPECT_TRUE(answer["tick"]["quote"].is_number());
  EXPECT_TRUE(answer["tick"]["epoch"].is_number_integer());
}

TEST_F(PublicSocket, TickStreamCarriesItsIdUntilForgotten) {
  const json first = ws.call({{"ticks", "CRASH1000"}, {"subscribe", 1}});
  ASSERT_TRUE(is_stream_id(first["subscription"]["id"])) << first;
  const std::string id = first["subscription"]["id"];
  EXPECT_EQ(first["tick"]["id"], id);
  std::int64_t last_epoch = first["tick"]["epoch"];
  for (int i = 0; i < 3; ++i) {
    const json t = ws.next_of("tick");
    EXPECT_EQ(t["subscription"]["id"], id);
    EXPECT_EQ(t["tick"]["id"], id);
    EXPECT_EQ(t["req_id"], first["req_id"]);
    // Equal epochs are accepted, since ticks can follow each other faster than a whole-number
    // epoch changes.
    EXPECT_GE(t["tick"]["epoch"].get<std::int64_t>(), last_epoch);
    last_epoch = t["tick"]["epoch"];
  }
  // The answer is 1 when a stream was stopped and 0 when the id no longer names one.
  EXPECT_EQ(ws.call({{"forget", id}})["forget"], 1);
  EXPECT_EQ(ws.call({{"forget", id}})["forget"], 0);
  // Nothing of that stream after the forget answer.
  const json after = ws.call({{"ping", 1}});
  EXPECT_EQ(after["ping"], "pong");
  // Ticks that came in before the ping's answer were put aside by call, so this read sees only
  // later ones. With a tick interval of 20 ms, 100 ms leaves room for about five.
  EXPECT_FALSE(ws.try_recv(100ms).has_value());
}

TEST_F(PublicSocket, SameStreamTwiceIsAlreadySubscribedWhateverTheFieldOrder) {
  // Sent as raw text to keep this field order and to leave out req_id, so the answer is picked up
  // by its type.
  ws.send_text(
      R"({"ticks_history":"BOOM1000","style":"candles","granularity":60,"count":5,"end":"latest","subscribe":1})");
  ASSERT_EQ(ws.next_of("candles")["candles"].size(), 5u);
  // The json type sorts its keys, so this goes out as count, end, granularity and so on, an order
  // unlike the first frame's. It also carries a req_id the first lacked, and still counts as the
  // same stream.
  const json again = ws.call(json::parse(
      R"({"subscribe":1,"end":"latest","count":5,"granularity":60,"style":"candles","ticks_history":"BOOM1000"})"));
  EXPECT_EQ(again["error"]["code"], "AlreadySubscribed");
  EXPECT_EQ(again["error"]["message"], "You are already subscribed to BOOM1000");
  // An error names the request, ticks_history, where a successful answer is typed by its content,
  // candles.
  EXPECT_EQ(again["msg_type"], "ticks_history");
  // Another granularity is another stream.
  EXPECT_FALSE(ws.call({{"ticks_history", "BOOM1000"},
                        {"style", "candles"},
                        {"granularity", 120},
                        {"count", 5},
                        {"end", "latest"},
                        {"subscribe", 1}})
                   .contains("error"));
}

TEST_F(PublicSocket, CandleHistoryThenOhlcUpdatesOfTheFormingCandle) {
  const json first = ws.call({{"ticks_history", "BOOM500"},
                              {"style", "candles"},
                              {"granularity", 60},
                              {"count", 200},
                              {"end", "latest"},
                              {"adjust_start_time", 1},
                              {"subscribe", 1}});
  ASSERT_EQ(first["msg_type"], "candles") << first;
  const auto& candles = first["candles"];
  ASSERT_EQ(candles.size(), 200u);
  for (std::size_t i = 1; i < candles.size(); ++i) {
    // A difference of exactly 60 for each neighbouring pair proves ascending order without gaps or
    // duplicates.
    EXPECT_EQ(candles[i]["epoch"].get<std::int64_t>() - candles[i - 1]["epoch"].get<std::int64_t>(), 60);
  }
  const std::string id = first["subscription"]["id"];
  const std::int64_t last_open = candles.back()["epoch"];
  const json update = ws.next_of("ohlc");
  const auto& o = update["ohlc"];
  EXPECT_EQ(o["id"], id);
  EXPECT_EQ(o["granularity"], 60);
  EXPECT_EQ(o["symbol"], "BOOM500");
  // A minute may turn between the history answer and the update, so the candle can be newer than
  // the last one listed.
  EXPECT_GE(o["open_time"].get<std::int64_t>(), last_open);
  EXPECT_EQ(o["open_time"].get<std::int64_t>() % 60, 0);
  // Updates give prices as text with exactly three decimals: "123.450" matches and "123.45" does
  // not. The history's candles hold numbers, hence the conversions below.
  static const std::regex price("^[0-9]+\\.[0-9]{3}$");
  for (const char* f : {"open", "high", "low", "close"}) {
    ASSERT_TRUE(o[f].is_string()) << f;
    EXPECT_TRUE(std::regex_match(o[f].get<std::string>(), price)) << o[f];
  }
  // Compared as numbers, because as text "99.000" would sort above "100.000".
  EXPECT_LE(std::stod(o["low"].get<std::string>()), std::stod(o["close"].get<std::string>()));
  EXPECT_GE(std::stod(o["high"].get<std::string>()), std::stod(o["close"].get<std::string>()));
  if (o["open_time"] == last_open) {
    // Still the candle the history ended with: it only grows from there.
    EXPECT_EQ(std::stod(o["open"].get<std::string>()), candles.back()["open"].get<double>());
    EXPECT_GE(std::stod(o["high"].get<std::string>()), candles.back()["high"].get<double>());
  }
}

TEST_F(PublicSocket, TickHistoryStyleAnswersPricesAndTimes) {
  // With no style given, the answer holds ticks as separate arrays of prices and times instead of
  // candles.
  const json answer = ws.call({{"ticks_history", "CRASH500"}, {"count", 10}, {"end", "latest"}});
  EXPECT_EQ(answer["msg_type"], "history");
  EXPECT_EQ(answer["history"]["prices"].size(), 10u);
  EXPECT_EQ(answer["history"]["times"].size(), 10u);
}

TEST_F(PublicSocket, ContractsForListsBothSidesWithTheMultiplierRange) {
  struct Row {
    const char* symbol;
    std::vector<int> range;
  };
  for (const Row& r : {Row{"BOOM500", {100, 200, 300, 400}}, Row{"CRASH300N", {1, 2, 3, 4, 5}}}) {
    const json answer = ws.call({{"contracts_for", r.symbol}});
    const auto& available = answer["contracts_for"]["available"];
    // Stops here on a wrong size, because indexing a const JSON array past its end is undefined.
    ASSERT_EQ(available.size(), 2u) << answer;
    EXPECT_EQ(available[0]["contract_type"], "MULTUP");
    EXPECT_EQ(available[1]["contract_type"], "MULTDOWN");
    EXPECT_EQ(available[0]["contract_category"], "multiplier");
    EXPECT_EQ(available[0]["multiplier_range"].get<std::vector<int>>(), r.range);
  }
}

TEST_F(PublicSocket, BadRequestsGetAnErrorAndTheSocketCarriesOn) {
  struct Row {
    std::string frame;
    const char* code;
    const char* msg_type;
  };
  // The msg_type is "error" when the frame is not a JSON object, names no known call or has a
  // malformed req_id, even if the call itself is known, as with ping. Later failures name the
  // call. A granularity of 61 has the right type but an unsupported value, so its code differs
  // from that of "abc".
  const Row rows[] = {
      {"this is not json", "InputValidationFailed", "error"},
      {"[1,2,3]", "InputValidationFailed", "error"},
      {R"({"no_such_call":1,"req_id":3})", "UnrecognisedRequest", "error"},
      {R"({"ping":1,"req_id":"seven"})", "InputValidationFailed", "error"},
      {R"({"ticks":42})", "InputValidationFailed", "ticks"},
      {R"({"ticks":"NOPE"})", "InvalidSymbol", "ticks"},
      {R"({"ticks":"BOOM500","subscribe":2})", "InputValidationFailed", "ticks"},
      {R"({"ticks_history":"BOOM500","style":"candles","granularity":61})", "InvalidGranularity",
       "ticks_history"},
      {R"({"ticks_history":"BOOM500","style":"candles","granularity":"abc"})", "InputValidationFailed",
       "ticks_history"},
      {R"({"ticks_history":"BOOM500","style":"candles","count":0})", "InputValidationFailed",
       "ticks_history"},
      {R"({"forget":12})", "InputValidationFailed", "forget"},
      {R"({"proposal":1,"contract_type":"MULTUP","underlying_symbol":"BOOM500","amount":"ten","basis":"stake","currency":"USD","multiplier":100})",
       "InputValidationFailed", "proposal"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.frame);
    ws.send_text(r.frame);
    // No subscription is open on this socket, so the next message is the answer. A row that
    // started a stream would upset the rows after it.
    const json answer = ws.recv();
    EXPECT_EQ(answer["error"]["code"], r.code);
    EXPECT_TRUE(answer["error"]["message"].is_string());
    EXPECT_EQ(answer["msg_type"], r.msg_type);
  }
  EXPECT_EQ(ws.call({{"ping", 1}})["ping"], "pong");
}

// The contract ids and the proposal id are made up: the refusal has to come from the missing
// account, not from a failed lookup.
TEST_F(PublicSocket, TradingCallsNeedAnAccountSocket) {
  const json requests[] = {
      {{"balance", 1}},
      {{"balance", 1}, {"account", "all"}, {"subscribe", 1}},
      {{"buy", "00000000-0000-0000-0000-000000000000"}, {"price", 10}},
      {{"sell", 1}, {"price", 0}},
      {{"portfolio", 1}},
      {{"proposal_open_contract", 1}, {"contract_id", 1}},
  };
  for (const auto& req : requests) {
    const json answer = ws.call(req);
    EXPECT_EQ(answer["error"]["code"], "AuthorizationRequired") << req;
  }
}

TEST_F(PublicSocket, OversizedFrameClosesTheSocket) {
  // The frame is valid JSON with 70 * 1024 = 71680 bytes of padding, so its size is the one thing
  // to object to.
  ws.send_text(R"({"ping":1,"pad":")" + std::string(70 * 1024, 'x') + "\"}");
  EXPECT_TRUE(ws.closed_by_peer());
  // A new connection shows that only the offending socket was closed and the server still answers.
  WsClient fresh(sim->port(), public_ws);
  EXPECT_EQ(fresh.call({{"ping", 1}})["ping"], "pong");
}

TEST_F(PublicSocket, UnknownPathsAreNotFound) {
  // The constructor throws when the upgrade is refused, so a wrong socket path already fails at
  // the handshake.
  EXPECT_THROW(WsClient(sim->port(), "/trading/v1/options/ws/other"), std::runtime_error);
  EXPECT_EQ(http_call(sim->port(), "GET", "/nothing/here").status, 404);
}

}  // namespace
}  // namespace brokersim::testing
