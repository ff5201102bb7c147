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

TEST_F(Limits, SignInFailuresLockTheGuessingAddressNotTheAccount) {
  const std::string email = "throttled@example.com";
  (void)from("127.0.0.7").register_user(email);  // the owner's address, known to the account from now on
  const json wrong = {{"email", email}, {"password", "Wrong#pass1"}};
  const json right = {{"email", email}, {"password", "Str0ng#pass"}};
  const Client guesser = from("127.0.0.20");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(guesser.post("/api/auth/login", wrong).status, 401u) << i;
  auto limited = guesser.post("/api/auth/login", wrong);
  expect_rate_limited(limited, "eleventh failure");
  EXPECT_EQ(limited.json["error"]["message"],
            "Too many failed sign-in attempts - please try again in 15 minutes");
  // The guessing address waits, even with the right password; nobody else does.
  expect_rate_limited(guesser.post("/api/auth/login", right), "right password from the guessing address");
  EXPECT_EQ(from("127.0.0.7").post("/api/auth/login", right).status, 200u) << "the owner's address";
  EXPECT_EQ(from("127.0.0.8").post("/api/auth/login", right).status, 200u) << "an address never used";

  advance(15 * 60);
  EXPECT_EQ(guesser.post("/api/auth/login", right).status, 200u);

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

TEST_F(Limits, GuessingFromManyAddressesStopsNewAddressesButNotTheOwnersOwn) {
  const std::string email = "many-guessers@example.com";
  (void)from("127.0.3.1").register_user(email);
  const json wrong = {{"email", email}, {"password", "Wrong#pass1"}};
  const json right = {{"email", email}, {"password", "Str0ng#pass"}};
  // Ten addresses, ten failures each: each stays under its own limit, together they use up the
  // count that addresses new to the account share.
  for (int a = 0; a < 10; ++a)
    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(from("127.0.4." + std::to_string(a + 1)).post("/api/auth/login", wrong).status, 401u)
          << a << " " << i;
  expect_rate_limited(from("127.0.4.200").post("/api/auth/login", right), "a further new address");
  EXPECT_EQ(from("127.0.3.1").post("/api/auth/login", right).status, 200u) << "the owner's address";
  advance(15 * 60);
  EXPECT_EQ(from("127.0.4.200").post("/api/auth/login", right).status, 200u) << "after the window";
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
  // The larger limits are for callers with a current token of ours.
  const std::string token = c.register_user("body-limits@example.com");
  for (const auto& k : cases) {
    auto at = c.request("POST", k.path, json_of_size(k.limit), token, {{"Content-Type", "application/json"}});
    EXPECT_NE(at.status, 413u) << k.path << " at its limit";
    auto over =
        c.request("POST", k.path, json_of_size(k.limit + 1), token, {{"Content-Type", "application/json"}});
    EXPECT_EQ(over.status, 413u) << k.path << " one byte over";
    EXPECT_EQ(over.error_code(), "payload_too_large") << k.path;
  }
  // The app's own origin may read the refusal.
  auto from_app = c.request("POST", "/api/support/send", json_of_size(64 * 1024 + 1), token,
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
  // The review upload keeps its larger limit for a signed-in caller: a 6 MB form is read in full
  // (and refused for its photo, which is above 5 MB). Without a current token of ours a form gets
  // the small limit.
  auto form_of = [](std::size_t photo_bytes, std::string& type) {
    return multipart_body(
        {{"rating", "", "5"}, {"body", "", "Great"}, {"image", "a.png", std::string(photo_bytes, 'p')}},
        type);
  };
  std::string type;
  const std::string big = form_of(6'000'000, type);
  const std::string token = from("127.0.0.15").register_user("big-upload@example.com");
  auto read = from("127.0.0.15").request("POST", "/api/reviews/submit", big, token, {{"Content-Type", type}});
  EXPECT_EQ(read.error_code(), "image_too_large") << read.body;

  const std::string forged = token.substr(0, token.rfind('.') + 1) + "c2lnbmF0dXJl";
  struct Grant {
    const char* what;
    std::string token;
    unsigned status;
  };
  const Grant grants[] = {
      {"no token", "", 413u}, {"forged token", forged, 413u}, {"current token", token, 400u}};
  const std::string form = form_of(200'000, type);
  for (const auto& g : grants) {
    auto r =
        from("127.0.0.15").request("POST", "/api/reviews/submit", form, g.token, {{"Content-Type", type}});
    EXPECT_EQ(r.status, g.status) << g.what << " " << r.body;
  }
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

// Waits (a bounded number of polls) until the server's traffic view shows `want` for `field`.
void wait_for_traffic(const Client& dev, const std::string& query, const std::string& field, int want) {
  for (int tries = 0; dev.get("/dev/traffic" + query).json.value(field, -1) != want; ++tries)
    ASSERT_LT(tries, 2000) << field << " never reached " << want;
}

TEST(ResetPasswordFlood, MadeUpTokensNeverReachTheHashingPoolAndEachAddressIsLimited) {
  ServerProcess server({"--hash-threads", "1", "--hash-queue", "2"});
  const Client dev(server.port());
  // While hashing is held, anything that reached the pool would wait there.
  ASSERT_EQ(dev.post("/dev/workers/pause", {{"paused", true}}).status, 200u);
  const Client flood(server.port(), "127.0.0.60");
  for (int i = 0; i < 25; ++i) {
    auto r = flood.post("/api/auth/reset_password",
                        {{"reset_token", "made-up-" + std::to_string(i)}, {"password", "Str0ng#pass"}});
    if (i < 20) {
      EXPECT_EQ(r.status, 400u) << i << " " << r.body;
      EXPECT_EQ(r.error_code(), "invalid_reset_token") << i;
    } else {
      expect_rate_limited(r, "reset attempt " + std::to_string(i));
    }
  }
  EXPECT_EQ(dev.get("/dev/workers").json.value("queued", -1), 0);
  // Another address is not held back by the flood's limit.
  EXPECT_EQ(Client(server.port(), "127.0.0.61")
                .post("/api/auth/reset_password", {{"reset_token", "made-up"}, {"password", "Str0ng#pass"}})
                .error_code(),
            "invalid_reset_token");
  // A real sign-in still gets its place in the pool and is answered once hashing runs.
  auto sign_in = std::async(std::launch::async, [&] {
    return Client(server.port(), "127.0.0.62")
        .post("/api/auth/login",
              {{"email", "user@varnel.local"}, {"password", ServerProcess::user_password}});
  });
  for (int tries = 0; dev.get("/dev/workers").json.value("queued", 0) < 1; ++tries)
    ASSERT_LT(tries, 2000) << "the sign-in never reached the queue";
  ASSERT_EQ(dev.post("/dev/workers/pause", {{"paused", false}}).status, 200u);
  EXPECT_EQ(sign_in.get().status, 200u);
  // An hour on, the flooding address is heard again.
  ASSERT_EQ(dev.post("/dev/clock/advance", {{"seconds", 3601}}).status, 200u);
  EXPECT_EQ(flood.post("/api/auth/reset_password", {{"reset_token", "made-up"}, {"password", "Str0ng#pass"}})
                .error_code(),
            "invalid_reset_token");
}

// A review upload announcing `length` bytes whose body is held back: it keeps a large read's place.
std::string held_upload_header(const std::string& token, std::size_t length) {
  return "POST /api/reviews/submit HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: multipart/form-data; boundary=x\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n--x\r\n";
}

TEST(LargeReads, AreCappedPerAddressAndInAllWhileSmallRequestsGoOn) {
  ServerProcess server({"--max-large-reads", "3", "--max-large-reads-per-address", "2"});
  const Client dev(server.port());
  const std::string token = Client(server.port(), "127.0.0.70").register_user("held@example.com");
  const std::string header = held_upload_header(token, 1'000'000);
  using common::testing::OpenConnection;
  auto hold = [&](const std::string& from) {
    auto c = std::make_unique<OpenConnection>(server.port(), from);
    c->send(header);
    return c;
  };
  auto first = hold("127.0.0.71");
  auto second = hold("127.0.0.71");
  wait_for_traffic(dev, "", "large_reads", 2);

  // A third from the same address is turned away before its body is read.
  auto third = hold("127.0.0.71")->read_reply(std::chrono::seconds(5));
  EXPECT_EQ(third.status, 503u);
  EXPECT_EQ(third.error_code(), "busy");
  EXPECT_EQ(third.headers["retry-after"], "1");
  // Another address gets the last place; then the server as a whole is full.
  auto other = hold("127.0.0.72");
  wait_for_traffic(dev, "", "large_reads", 3);
  EXPECT_EQ(hold("127.0.0.73")->read_reply(std::chrono::seconds(5)).status, 503u) << "fourth in all";
  // Small requests are not held up, also from the busy address.
  EXPECT_EQ(Client(server.port(), "127.0.0.71").get("/api/account/status", token).status, 200u);

  // A held read that ends gives its place back.
  first.reset();
  other.reset();
  wait_for_traffic(dev, "", "large_reads", 1);
  auto again = hold("127.0.0.71");
  wait_for_traffic(dev, "", "large_reads", 2);
  EXPECT_EQ(again->read_reply(std::chrono::milliseconds(200)).status, 0u) << "admitted: its body is awaited";
}

TEST(Connections, AreCappedPerAddressAndFreedWhenClosed) {
  ServerProcess server({"--max-connections-per-address", "3"});
  const Client dev(server.port());
  using common::testing::OpenConnection;
  std::vector<std::unique_ptr<OpenConnection>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<OpenConnection>(server.port(), "127.0.0.80"));
  wait_for_traffic(dev, "?address=127.0.0.80", "connections", 3);

  // A fourth is closed unanswered; other addresses are served.
  OpenConnection fourth(server.port(), "127.0.0.80");
  fourth.send("GET /api/meta/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(fourth.read_reply(std::chrono::seconds(5)).status, 0u);
  EXPECT_EQ(Client(server.port(), "127.0.0.81").get("/api/meta/version").status, 200u);

  idle.pop_back();
  wait_for_traffic(dev, "?address=127.0.0.80", "connections", 2);
  EXPECT_EQ(Client(server.port(), "127.0.0.80").get("/api/meta/version").status, 200u);
}

TEST(AddressKeys, BehindAProxyIPv6CallersCountByTheirSlash64) {
  ServerProcess server({"--trust-proxy"});
  const Client proxy(server.port());
  auto failed_sign_in = [&](const std::string& caller) {
    return proxy.request("POST", "/api/auth/login", R"({"email":"nobody@example.com","password":"x"})", "",
                         {{"Content-Type", "application/json"}, {"X-Forwarded-For", caller}});
  };
  // Ten failures per address and account: spread over the addresses of one /64, they add up.
  for (int i = 0; i < 10; ++i) {
    char caller[64];
    std::snprintf(caller, sizeof caller, "2001:db8:1:2::%x", i + 1);
    ASSERT_EQ(failed_sign_in(caller).status, 401u) << caller;
  }
  expect_rate_limited(failed_sign_in("2001:db8:1:2:ffff:ffff:ffff:ffff"), "same /64");
  EXPECT_EQ(failed_sign_in("2001:db8:1:3::1").status, 401u) << "the next /64";
  EXPECT_EQ(failed_sign_in("198.51.100.7").status, 401u) << "an IPv4 caller";
}

}  // namespace
}  // namespace varnel::test
