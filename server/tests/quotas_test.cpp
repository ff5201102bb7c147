// What one signed-in user may ask of the server: per-user quotas on the routes a client can call in
// a loop, the caps on support conversations and daily messages, the paged support lists, and how
// long telemetry, bot events, the outbox and presence rows are kept. One server of the binary's
// own; its clock is moved forward instead of waiting out windows.
#include <gtest/gtest.h>

#include <functional>

#include "http_client.hpp"
#include "server_process.hpp"

namespace varnel::test {
namespace {

using nlohmann::json;

class Quotas : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_server = new ServerProcess(); }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  static Client api() { return Client(s_server->port()); }
  static void advance(int64_t seconds) {
    ASSERT_EQ(api().post("/dev/clock/advance", {{"seconds", seconds}}).status, 200u);
  }
  // A fresh account, registered from an address of its own so that sign-up limits never interfere.
  static std::string new_user(const std::string& tag) {
    static int n = 0;
    ++n;
    return Client(s_server->port(), "127.0.6." + std::to_string(n % 250 + 1))
        .register_user(tag + std::to_string(n) + "@example.com");
  }
  static int64_t count_rows(const std::string& sql) {
    const auto db = s_server->open_database();
    auto s = db->query(sql);
    s.next();
    return s.i64(0);
  }
  static int64_t new_conversation(const std::string& token) {
    auto r = api().post("/api/support/conversations/create", {{"title", "Help"}}, token);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json.value("id", int64_t{0});
  }
  static ServerProcess* s_server;
};
ServerProcess* Quotas::s_server = nullptr;

void expect_rate_limited(const Reply& r, const std::string& what, const std::string& refusal) {
  EXPECT_EQ(r.status, 429u) << what << " " << r.body;
  EXPECT_EQ(r.error_code(), "rate_limited") << what;
  const std::string message = r.json.is_object() ? r.json["error"].value("message", "") : "";
  EXPECT_EQ(message.rfind(refusal + " - please try again in", 0), 0u) << what << ": " << r.body;
  ASSERT_TRUE(r.headers.count("retry-after")) << what;
  EXPECT_GT(std::stoll(r.headers.at("retry-after")), 0) << what;
}

// One request of the user whose token it is given.
using Call = std::function<Reply(const std::string& token)>;

struct QuotaCase {
  const char* group;
  int allowed;     // requests of one user in the window
  int64_t window;  // seconds
  const char* refusal;
  // The user's request; it may first make what the request needs (a conversation, say).
  std::function<Call(const std::string& token)> request;
};

TEST_F(Quotas, EachRouteGroupStopsAUserInALoopLetsOthersThroughAndRecoversAfterItsWindow) {
  const Client c = api();
  auto post = [c](std::string path, json body) {
    return [c, path, body](const std::string&) -> Call {
      return [c, path, body](const std::string& token) { return c.post(path, body, token); };
    };
  };
  auto get = [c](std::string target) {
    return [c, target](const std::string&) -> Call {
      return [c, target](const std::string& token) { return c.get(target, token); };
    };
  };
  const QuotaCase cases[] = {
      {"presence", 30, 60, "Too many presence updates",
       post("/api/presence/beat", {{"fingerprint", "device-1"}, {"state", "active"}, {"deriv", nullptr}})},
      {"telemetry", 60, 60, "Too many telemetry events", post("/api/telemetry", {{"event", "tick"}})},
      {"bot events", 120, 60, "Too many bot events", post("/api/bot/event", {{"text", "placed"}})},
      {"journal", 120, 60, "Too many journal records",
       post("/api/session/log", {{"symbol", "BOOM500"}, {"trades", 1}, {"result", 1}})},
      {"signal look-up", 60, 60, "Too many signal look-ups",
       get("/api/setuphunter/signal-lookup?symbol=BOOM500&direction=up&trigger_epoch=1800000000")},
      {"support reads", 60, 60, "Too many support requests", get("/api/support/poll")},
      {"support messages", 20, 60, "Too many messages",
       [c](const std::string& token) -> Call {
         const int64_t conversation = new_conversation(token);
         return [c, conversation](const std::string& t) {
           return c.post("/api/support/send", {{"conversation_id", conversation}, {"body", "hello"}}, t);
         };
       }},
      {"support conversations", 20, 3600, "Too many conversation changes",
       post("/api/support/conversations/create", {{"title", "Another"}})},
      {"account writes", 60, 60, "Too many changes",
       post("/api/dashboard/favorite_symbol", {{"symbol", "CRASH500"}})},
      {"balance updates", 60, 60, "Too many balance updates",
       post("/api/deriv/sync", {{"loginid", "CR1"}, {"real_balance", 1}})},
      {"signal subscriptions", 20, 3600, "Too many subscription requests",
       post("/api/telegram/subscribe", {{"bot_sku", "bot-boom-sentinel"}})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.group);
    const std::string abuser = new_user("quota");
    const std::string bystander = new_user("quota");
    const Call abuse = k.request(abuser);
    const Call normal = k.request(bystander);
    for (int i = 0; i < k.allowed; ++i) ASSERT_NE(abuse(abuser).status, 429u) << "request " << i;
    expect_rate_limited(abuse(abuser), "one over", k.refusal);
    // Other users are not held back by one user's loop, nor is the user's other traffic.
    EXPECT_NE(normal(bystander).status, 429u);
    EXPECT_EQ(c.get("/api/account/status", abuser).status, 200u);
    advance(k.window);
    EXPECT_NE(abuse(abuser).status, 429u) << "after the window";
  }
}

TEST_F(Quotas, SupportMessagesAreCappedPerDayAndConversationsPerUser) {
  const Client c = api();
  const std::string token = new_user("chatty");
  const int64_t conversation = new_conversation(token);
  auto send = [&] {
    return c.post("/api/support/send", {{"conversation_id", conversation}, {"body", "hi"}}, token);
  };
  // Two hundred a day, twenty a minute.
  for (int minute = 0; minute < 10; ++minute) {
    for (int i = 0; i < 20; ++i) ASSERT_EQ(send().status, 200u) << minute << " " << i;
    advance(60);
  }
  auto over = send();
  expect_rate_limited(over, "message 201 of the day", "Too many messages today");
  EXPECT_NE(over.json["error"]["message"].get<std::string>().find("hours"), std::string::npos) << over.body;
  advance(24 * 3600);
  EXPECT_EQ(send().status, 200u);

  // Fifty conversations at most (twenty changes an hour).
  const std::string other = new_user("many-threads");
  for (int created = 0; created < 50; ++created) {
    if (created > 0 && created % 20 == 0) advance(3600);
    ASSERT_EQ(c.post("/api/support/conversations/create", {{"title", "T"}}, other).status, 200u) << created;
  }
  auto full = c.post("/api/support/conversations/create", {{"title", "One more"}}, other);
  EXPECT_EQ(full.status, 409u) << full.body;
  EXPECT_EQ(full.error_code(), "conversation_limit");
  auto listed = c.get("/api/support/conversations", other);
  EXPECT_EQ(listed.json["conversations"].size(), 50u);
  EXPECT_EQ(listed.json["total"], 50);
}

TEST_F(Quotas, SupportPollAndConversationsArePaged) {
  const Client c = api();
  const std::string token = new_user("pager");
  const int64_t conversation = new_conversation(token);
  std::vector<int64_t> ids;
  for (int i = 0; i < 5; ++i) {
    json body = {{"conversation_id", conversation}, {"body", "message " + std::to_string(i)}};
    if (i == 4) body["reply_to_message_id"] = ids[0];
    auto r = c.post("/api/support/send", body, token);
    ASSERT_EQ(r.status, 200u) << r.body;
    ids.push_back(r.json["id"]);
  }
  auto page_ids = [](const Reply& r) {
    std::vector<int64_t> out;
    for (const auto& m : r.json["messages"]) out.push_back(m["id"]);
    return out;
  };
  struct Page {
    std::string query;
    std::vector<int64_t> ids;  // oldest first
    bool more;
  };
  const Page pages[] = {
      {"", ids, false},
      {"?limit=2", {ids[3], ids[4]}, true},
      {"?limit=2&before_id=" + std::to_string(ids[3]), {ids[1], ids[2]}, true},
      {"?limit=2&before_id=" + std::to_string(ids[1]), {ids[0]}, false},
  };
  for (const auto& p : pages) {
    auto r = c.get("/api/support/poll" + p.query, token);
    ASSERT_EQ(r.status, 200u) << p.query << " " << r.body;
    EXPECT_EQ(page_ids(r), p.ids) << p.query;
    EXPECT_EQ(r.json["has_more"], p.more) << p.query;
  }
  // The quoted message travels with the reply, read in the same query.
  auto all = c.get("/api/support/poll", token).json["messages"];
  EXPECT_EQ(all.back()["reply_preview"]["id"], ids[0]);
  EXPECT_EQ(all.back()["reply_preview"]["body"], "message 0");
  for (const char* bad : {"?limit=0", "?limit=1001", "?before_id=x"})
    EXPECT_EQ(c.get(std::string("/api/support/poll") + bad, token).status, 400u) << bad;

  auto first = c.get("/api/support/conversations", token);
  EXPECT_EQ(first.json["total"], 1);
  EXPECT_EQ(first.json["conversations"][0]["preview"], "message 4");
  EXPECT_TRUE(c.get("/api/support/conversations?page=2", token).json["conversations"].empty());
}

TEST_F(Quotas, OldTelemetryBotEventsOutboxAndPresenceAreDeleted) {
  // The retention runs where rows are added; moving the clock past a row's time and adding another
  // removes it. A server of its own: its clock goes months ahead.
  ServerProcess server;
  const Client c(server.port());
  auto fresh_token = [&] { return c.login("user@varnel.local", ServerProcess::user_password); };
  auto count = [&](const std::string& table) {
    const auto db = server.open_database();
    auto s = db->query("SELECT COUNT(*) FROM " + table);
    s.next();
    return s.i64(0);
  };
  int round = 0;  // each round beats from a device of its own
  auto add_rows = [&] {
    const std::string token = fresh_token();
    ASSERT_EQ(c.post("/api/telemetry", {{"event", "start"}}, token).status, 200u);
    ASSERT_EQ(c.post("/api/bot/event", {{"text", "started"}}, token).status, 200u);
    ++round;
    ASSERT_EQ(
        c.post("/api/presence/beat",
               {{"fingerprint", "d" + std::to_string(round)}, {"state", "active"}, {"deriv", nullptr}}, token)
            .status,
        200u);
    ASSERT_EQ(c.post("/api/auth/forgot_password", {{"email", "user@varnel.local"}}).status, 200u);
  };
  add_rows();
  const int64_t outbox_before = count("outbox");
  ASSERT_GE(outbox_before, 1);
  auto advance_days = [&](int64_t days) {
    ASSERT_EQ(c.post("/dev/clock/advance", {{"seconds", days * 86400}}).status, 200u);
  };

  // After 31 days the outbox and the silent device are gone; telemetry and bot events stay.
  advance_days(31);
  add_rows();
  EXPECT_EQ(count("outbox"), 1);
  EXPECT_EQ(count("presence"), 1);
  EXPECT_EQ(count("telemetry"), 2);
  EXPECT_EQ(count("bot_events"), 2);
  // After 91 days the first telemetry and bot event go too.
  advance_days(60);
  add_rows();
  EXPECT_EQ(count("telemetry"), 2);
  EXPECT_EQ(count("bot_events"), 2);
}

TEST_F(Quotas, AUserKeepsAtMostTwentyDevicesInPresence) {
  const std::string token = new_user("devices");
  for (int i = 0; i < 25; ++i)
    ASSERT_EQ(
        api()
            .post("/api/presence/beat",
                  {{"fingerprint", "device-" + std::to_string(i)}, {"state", "active"}, {"deriv", nullptr}},
                  token)
            .status,
        200u);
  const std::string mine = "FROM presence p JOIN users u ON u.id = p.user_id WHERE u.email LIKE 'devices%'";
  EXPECT_EQ(count_rows("SELECT COUNT(*) " + mine), 20);
  EXPECT_EQ(count_rows("SELECT COUNT(*) " + mine + " AND p.fingerprint = 'device-24'"), 1)
      << "the newest stays";
}

}  // namespace
}  // namespace varnel::test
