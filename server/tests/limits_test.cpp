// Limits against guessing and floods: reset codes, sign-in and registration throttles, the
// password hashing pool and the request body limits, against the real server. Each test speaks
// from its own loopback addresses so that per-address counts do not leak between tests.
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "http_client.hpp"
#include "server_process.hpp"

namespace varnel::test {
namespace {

using nlohmann::json;

class Limits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_server = new ServerProcess(); }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  static Client from(const std::string& address) { return Client(s_server->port(), address); }
  static Client dev() { return Client(s_server->port()); }
  static void advance(int64_t seconds) {
    ASSERT_EQ(dev().post("/dev/clock/advance", {{"seconds", seconds}}).status, 200u);
  }
  static std::string newest_code(const std::string& email) {
    std::string code;
    const auto outbox = dev().get("/dev/outbox?to=" + email);
    for (const auto& m : outbox.json["messages"]) {
      std::smatch match;
      const std::string body = m["body"];
      if (std::regex_search(body, match, std::regex("\\b(\\d{6})\\b"))) code = match[1];
    }
    return code;
  }
  static ServerProcess* s_server;
};
ServerProcess* Limits::s_server = nullptr;

void expect_rate_limited(const Reply& r, const std::string& what) {
  EXPECT_EQ(r.status, 429u) << what << " " << r.body;
  EXPECT_EQ(r.error_code(), "rate_limited") << what;
  EXPECT_NE(r.json["error"]["message"].get<std::string>().find("please try again in"), std::string::npos)
      << what;
  ASSERT_TRUE(r.headers.count("retry-after")) << what;
  EXPECT_GT(std::stoll(r.headers.at("retry-after")), 0) << what;
}

// The attack: request a code, spend its five guesses, request the next one, again and again.
struct LoopResult {
  std::vector<unsigned> statuses;  // every answer, in order
  int guesses_checked = 0;         // wrong guesses the server actually compared
};
LoopResult forgot_and_guess_loop(const Client& c, const std::string& email, int rounds) {
  LoopResult out;
  for (int round = 0; round < rounds; ++round) {
    out.statuses.push_back(c.post("/api/auth/forgot_password", {{"email", email}}).status);
    for (int i = 0; i < 5; ++i) {
      // A fixed guess: whether it is right does not matter, only whether it is still checked.
      auto r = c.post("/api/auth/verify_reset_code", {{"email", email}, {"code", "000000"}});
      out.statuses.push_back(r.status);
      if (r.status == 400) ++out.guesses_checked;
    }
  }
  return out;
}

TEST_F(Limits, ResetCodeGuessingStopsAndUnknownAddressesLookTheSame) {
  const std::string email = "reset-loop@example.com";
  ASSERT_EQ(from("127.0.0.2").register_user(email).empty(), false);
  const auto known = forgot_and_guess_loop(from("127.0.0.2"), email, 8);
  // Ten checked guesses an hour at most, a million codes: the loop cannot keep guessing.
  EXPECT_LE(known.guesses_checked, 10);
  EXPECT_EQ(std::vector<unsigned>(known.statuses.end() - 6, known.statuses.end()),
            std::vector<unsigned>(6, 429u));  // the last round: no code, no guess
  expect_rate_limited(
      from("127.0.0.2").post("/api/auth/verify_reset_code", {{"email", email}, {"code", "123456"}}),
      "guess after the loop");
  // The limit is the account's: another address cannot go on guessing.
  expect_rate_limited(
      from("127.0.0.3").post("/api/auth/verify_reset_code", {{"email", email}, {"code", "123456"}}),
      "guess from another address");

  // An unknown address walks through exactly the same answers.
  const auto unknown = forgot_and_guess_loop(from("127.0.0.4"), "nobody-here@example.com", 8);
  EXPECT_EQ(unknown.statuses, known.statuses);

  // An hour later the owner gets a code through and it works.
  advance(3601);
  ASSERT_EQ(from("127.0.0.2").post("/api/auth/forgot_password", {{"email", email}}).status, 200u);
  auto verified =
      from("127.0.0.2").post("/api/auth/verify_reset_code", {{"email", email}, {"code", newest_code(email)}});
  EXPECT_EQ(verified.status, 200u) << verified.body;
}

TEST_F(Limits, OneAddressCannotSpreadResetRequestsOverManyAccounts) {
  const Client crowd = from("127.0.0.5");
  int accepted = 0;
  for (int i = 0; i < 30; ++i) {
    auto r =
        crowd.post("/api/auth/forgot_password", {{"email", "spread" + std::to_string(i) + "@example.com"}});
    if (r.status == 200) ++accepted;
    else expect_rate_limited(r, "request " + std::to_string(i));
  }
  EXPECT_EQ(accepted, 20);
  EXPECT_EQ(from("127.0.0.6").post("/api/auth/forgot_password", {{"email", "spread0@example.com"}}).status,
            200u);
}

TEST_F(Limits, SignInThrottleAnswers429AndRecoversAfterTheWindow) {
  const std::string email = "throttled@example.com";
  (void)from("127.0.0.7").register_user(email);
  const json wrong = {{"email", email}, {"password", "Wrong#pass1"}};
  const json right = {{"email", email}, {"password", "Str0ng#pass"}};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(from("127.0.0.7").post("/api/auth/login", wrong).status, 401u) << i;
  auto limited = from("127.0.0.7").post("/api/auth/login", wrong);
  expect_rate_limited(limited, "eleventh failure");
  EXPECT_EQ(limited.json["error"]["message"],
            "Too many failed sign-in attempts - please try again in 15 minutes");
  // While the account is throttled even the right password waits, from any address.
  expect_rate_limited(from("127.0.0.8").post("/api/auth/login", right), "right password while throttled");

  advance(15 * 60);
  EXPECT_EQ(from("127.0.0.7").post("/api/auth/login", right).status, 200u);

  // Per address: failures spread over many e-mails (known or not) are counted together.
  const Client crowd = from("127.0.0.9");
  int refused = 0;
  for (int i = 0; i < 32; ++i) {
    auto r = crowd.post("/api/auth/login",
                        {{"email", "guess" + std::to_string(i) + "@example.com"}, {"password", "x"}});
    if (r.status == 429) ++refused;
    else EXPECT_EQ(r.status, 401u);
  }
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(from("127.0.0.10").post("/api/auth/login", right).status, 200u);
  // Successful sign-ins do not count.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(from("127.0.0.11").post("/api/auth/login", right).status, 200u);
}

TEST_F(Limits, RegistrationIsThrottledPerAddress) {
  const Client crowd = from("127.0.0.12");
  int created = 0;
  for (int i = 0; i < 22; ++i) {
    auto r = crowd.post("/api/auth/register", {{"email", "mass" + std::to_string(i) + "@example.com"},
                                               {"first_name", "M"},
                                               {"last_name", "S"},
                                               {"password", "Str0ng#pass"}});
    if (r.status == 200) ++created;
    else expect_rate_limited(r, "registration " + std::to_string(i));
  }
  EXPECT_EQ(created, 20);
  EXPECT_EQ(from("127.0.0.13")
                .post("/api/auth/register", {{"email", "mass-other@example.com"},
                                             {"first_name", "M"},
                                             {"last_name", "S"},
                                             {"password", "Str0ng#pass"}})
                .status,
            200u);
}

// A body of exactly `size` bytes that is one JSON object.
std::string json_of_size(std::size_t size) {
  const std::string head = R"({"pad":")", tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST_F(Limits, BodiesAboveTheirRouteLimitAre413) {
  struct Case {
    const char* path;
    std::size_t limit;
  };
  const Case cases[] = {
      {"/api/auth/login", 16 * 1024},
      {"/api/presence/beat", 16 * 1024},
      {"/api/deriv/bind", 16 * 1024},
      {"/api/session/log", 16 * 1024},
      {"/api/no/such/route", 16 * 1024},
      {"/api/support/send", 64 * 1024},
      {"/api/telemetry", 64 * 1024},
      {"/api/sim/settle", 256 * 1024},
      {"/dev/documents/terms/version", 1024 * 1024},
  };
  const Client c = from("127.0.0.14");
  for (const auto& k : cases) {
    auto at = c.request("POST", k.path, json_of_size(k.limit), "", {{"Content-Type", "application/json"}});
    EXPECT_NE(at.status, 413u) << k.path << " at its limit";
    auto over =
        c.request("POST", k.path, json_of_size(k.limit + 1), "", {{"Content-Type", "application/json"}});
    EXPECT_EQ(over.status, 413u) << k.path << " one byte over";
    EXPECT_EQ(over.error_code(), "payload_too_large") << k.path;
  }
  // The app's own origin may read the refusal.
  auto from_app = c.request("POST", "/api/support/send", json_of_size(64 * 1024 + 1), "",
                            {{"Content-Type", "application/json"}, {"Origin", "varnel-app://app"}});
  EXPECT_EQ(from_app.status, 413u);
  EXPECT_EQ(from_app.headers["access-control-allow-origin"], "varnel-app://app");
}

TEST_F(Limits, AnnouncedOrChunkedBodiesOverTheLimitAreNotRead) {
  const auto port = s_server->port();
  // Only the header is sent: an answer shows the server did not wait for the body.
  struct Case {
    const char* path;
    std::size_t length;
  };
  const Case cases[] = {{"/api/auth/login", 16 * 1024 + 1},
                        {"/api/reviews/submit", 8 * 1024 * 1024 + 1},
                        {"/api/presence/beat", 1ull << 40}};
  for (const auto& k : cases) {
    auto r = raw_exchange(
        port, std::string("POST ") + k.path +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(k.length) + "\r\n\r\n");
    EXPECT_EQ(r.status, 413u) << k.path;
    EXPECT_EQ(r.error_code(), "payload_too_large") << k.path;
  }
  // A chunked body is stopped once it passes the limit.
  std::string chunked =
      "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 5; ++i) chunked += "1000\r\n" + std::string(0x1000, 'a') + "\r\n";
  EXPECT_EQ(raw_exchange(port, chunked).status, 413u);
  // The review upload keeps its larger limit: a 6 MB form is read (and refused for its photo).
  std::string type;
  const std::string form = multipart_body(
      {{"rating", "", "5"}, {"body", "", "Great"}, {"image", "a.png", std::string(6'000'000, 'p')}}, type);
  auto big = Client(port).request("POST", "/api/reviews/submit", form, "", {{"Content-Type", type}});
  EXPECT_EQ(big.status, 401u) << big.body;  // read in full, then refused for the missing sign-in
}

TEST(HashingPool, AuthorisedReadsAnswerWhileHashingIsBusyAndAFullQueueSays503) {
  ServerProcess server({"--hash-threads", "1", "--hash-queue", "2"});
  const Client c(server.port());
  const std::string token = c.login("user@varnel.local", ServerProcess::user_password);
  ASSERT_FALSE(token.empty());
  const json sign_in = {{"email", "user@varnel.local"}, {"password", ServerProcess::user_password}};

  // Hold the pool: queued sign-ins wait as they would behind a flood of hashes.
  ASSERT_EQ(c.post("/dev/workers/pause", {{"paused", true}}).status, 200u);
  std::vector<std::future<Reply>> waiting;
  for (int i = 0; i < 2; ++i)
    waiting.push_back(std::async(std::launch::async, [&] { return c.post("/api/auth/login", sign_in); }));
  for (int tries = 0; c.get("/dev/workers").json.value("queued", 0) < 2; ++tries)
    ASSERT_LT(tries, 2000) << "sign-ins never reached the queue";

  auto read = c.get("/api/account/status", token);
  EXPECT_EQ(read.status, 200u);
  EXPECT_EQ(c.get("/api/session/log?limit=5", token).status, 200u);
  for (auto& w : waiting) EXPECT_EQ(w.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  auto busy = c.post("/api/auth/login", sign_in);
  EXPECT_EQ(busy.status, 503u);
  EXPECT_EQ(busy.error_code(), "busy");
  EXPECT_EQ(busy.headers["retry-after"], "1");

  ASSERT_EQ(c.post("/dev/workers/pause", {{"paused", false}}).status, 200u);
  for (auto& w : waiting) EXPECT_EQ(w.get().status, 200u);
  EXPECT_EQ(c.post("/api/auth/login", sign_in).status, 200u);
}

}  // namespace
}  // namespace varnel::test
