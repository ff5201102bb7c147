// Sign-in, registration, password reset, account status, documents, broadcasts and the request
// checks every endpoint shares, against the real server.
#include <gtest/gtest.h>

#include <regex>

#include "http_client.hpp"
#include "server_process.hpp"

namespace varnel::test {
namespace {

// One server serves the whole suite, so accounts, published documents, broadcasts and clock
// advances carry over from test to test. Tests that change an account therefore register an
// address of their own, and the seeded user keeps the defaults that other tests compare against.
class AuthAccount : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; the matching teardown stops the server by
  // deleting the object.
  static void SetUpTestSuite() { s_server = new ServerProcess(); }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  // The client is built anew for each call and tokens are passed explicitly, so one test can act
  // as several users side by side.
  Client client() const { return Client(s_server->port()); }
  std::string user_token() const { return client().login("user@varnel.local", ServerProcess::user_password); }

  // The newest six-digit code mailed to the address.
  std::string last_reset_code(const std::string& email) const {
    // The loop does not stop at the first hit, so the last matching message wins; this relies on
    // the outbox listing mails from oldest to newest. The word boundaries keep six digits inside a
    // longer number from matching. With no match the result is empty.
    auto r = client().get("/dev/outbox?to=" + email);
    EXPECT_EQ(r.status, 200u);
    std::string code;
    for (const auto& m : r.json["messages"]) {
      std::smatch match;
      const std::string body = m["body"];
      if (std::regex_search(body, match, std::regex("\\b(\\d{6})\\b"))) code = match[1];
    }
    return code;
  }

  static ServerProcess* s_server;
};
// A static data member that is not inline needs this one definition outside the class.
ServerProcess* AuthAccount::s_server = nullptr;

TEST_F(AuthAccount, SeededAccountsSignInWithTheirRoles) {
  const std::tuple<const char*, const char*, const char*> seeds[] = {
      {"admin@varnel.local", ServerProcess::admin_password, "admin"},
      {"USER@varnel.local", ServerProcess::user_password, "user"},  // e-mail case does not matter
      {"demo@varnel.local", ServerProcess::demo_password, "demo"},
  };
  for (auto [email, password, role] : seeds) {
    auto r = client().post("/api/auth/login", {{"email", email}, {"password", password}});
    ASSERT_EQ(r.status, 200u) << email << r.body;
    EXPECT_FALSE(r.json["token"].get<std::string>().empty());
    EXPECT_EQ(r.json["user"]["role"], role);
    EXPECT_TRUE(r.json["user"]["id"].is_number_integer());
    EXPECT_TRUE(r.json["user"]["name"].is_string());
  }
}

// Bodies are raw text because one of them is deliberately cut off and could not be built as a JSON
// object. A wrong password and an unknown address give the same status and code, so the answer
// does not reveal which addresses have accounts. A well-formed array is refused as invalid_json
// too, since the body must be an object.
TEST_F(AuthAccount, SignInRefusals) {
  struct Case {
    std::string body;
    unsigned status;
    const char* code;
  };
  const Case cases[] = {
      {R"({"email":"user@varnel.local","password":"Wrong#Pass1"})", 401, "invalid_credentials"},
      {R"({"email":"nobody@varnel.local","password":"User#Pass1"})", 401, "invalid_credentials"},
      {R"({"email":"user@varnel.local"})", 400, "invalid_field"},
      {R"({"email":"user@varnel.local","password":12345678})", 400, "invalid_field"},
      {R"({"email":"user@varnel.local","password":)", 400, "invalid_json"},
      {R"(["user@varnel.local"])", 400, "invalid_json"},
  };
  for (const auto& c : cases) {
    auto r = client().request("POST", "/api/auth/login", c.body, "", {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.error_code(), c.code) << c.body;
    EXPECT_TRUE(r.json["error"]["message"].is_string()) << c.body;
  }
}

TEST_F(AuthAccount, RegistrationSignsInAndEnforcesTheRules) {
  // The blanks around the address and the first name test trimming: " Ada " and "Lovelace" become
  // "Ada Lovelace". The capitals in the address are kept as typed.
  auto r = client().post("/api/auth/register", {{"email", "  New.Trader@Example.com "},
                                                {"first_name", " Ada "},
                                                {"last_name", "Lovelace"},
                                                {"password", "Str0ng#pass"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json["user"]["name"], "Ada Lovelace");
  EXPECT_EQ(r.json["user"]["email"], "New.Trader@Example.com");
  EXPECT_EQ(r.json["user"]["role"], "user");
  // The token from the registration answer is used straight away, which proves that no separate
  // sign-in is needed.
  auto status = client().get("/api/account/status", r.json["token"]);
  EXPECT_EQ(status.status, 200u);

  // A body that satisfies the rules. Each case below replaces one field of a copy, so a refusal
  // can only come from that field.
  const nlohmann::json base = {
      {"email", "other@example.com"}, {"first_name", "A"}, {"last_name", "B"}, {"password", "Str0ng#pass"}};
  struct Case {
    const char* field;
    nlohmann::json value;
    unsigned status;
    const char* code;
  };
  // The first row differs from the address registered above only in case, so uniqueness ignores
  // case. "NoDigits#here" lacks just a digit, and three blanks count as an empty name once
  // trimmed.
  const Case cases[] = {
      {"email", "new.trader@example.com", 409, "email_taken"},
      {"email", "not-an-email", 400, "invalid_email"},
      {"password", "weakpass", 400, "weak_password"},
      {"password", "NoDigits#here", 400, "weak_password"},
      {"first_name", "   ", 400, "invalid_field"},
      {"last_name", 7, 400, "invalid_field"},
  };
  for (const auto& c : cases) {
    auto body = base;
    body[c.field] = c.value;
    auto refused = client().post("/api/auth/register", body);
    EXPECT_EQ(refused.status, c.status) << c.field << " " << c.value;
    EXPECT_EQ(refused.error_code(), c.code) << c.field << " " << c.value;
  }
  auto weak_body = base;
  weak_body["password"] = "abc";
  auto weak = client().post("/api/auth/register", weak_body);
  // The message must name the unmet rule, so that the user can see what to change.
  EXPECT_NE(weak.json["error"]["message"].get<std::string>().find("An uppercase letter"), std::string::npos);
}

TEST_F(AuthAccount, EveryAuthorisedRequestNeedsAValidToken) {
  const std::string token = user_token();
  // Replaces the last two characters and makes sure the final one really changes: a token ending
  // in "A" gets "BB", any other gets "AA". A fixed replacement could by chance rebuild the valid
  // token.
  const std::string tampered = token.substr(0, token.size() - 2) + (token.back() == 'A' ? "BB" : "AA");
  const std::pair<const char*, std::string> cases[] = {
      {"no token", ""}, {"garbage", "not.a.token"}, {"tampered", tampered}};
  for (const auto& [what, t] : cases) {
    // Three unrelated endpoints are tried with each bad token, to show that the check is shared
    // and not particular to one of them.
    for (const char* path : {"/api/account/status", "/api/documents?key=terms", "/api/session/log"}) {
      auto r = client().get(path, t);
      EXPECT_EQ(r.status, 401u) << what << " " << path;
      EXPECT_EQ(r.error_code(), "unauthorized") << what << " " << path;
    }
  }
  // The untouched token still works, so the refusals above are due to the tokens and not to the
  // endpoints.
  EXPECT_EQ(client().get("/api/account/status", token).status, 200u);
  // An unknown path gives not_found with or without a token, so routing is decided before the
  // token is checked.
  EXPECT_EQ(client().get("/api/no/such/thing", token).status, 404u);
  EXPECT_EQ(client().get("/api/no/such/thing").error_code(), "not_found");
}

TEST_F(AuthAccount, StatusCarriesSimulatedAccountForDemoUsersOnly) {
  auto user = client().get("/api/account/status", user_token());
  ASSERT_EQ(user.status, 200u);
  EXPECT_EQ(user.json["status"], "active");
  EXPECT_TRUE(user.json["broadcasts"].is_array());
  // FavouriteSymbolIsStoredForTheUser expects this same value for the seeded user, so no test may
  // change that account's symbol.
  EXPECT_EQ(user.json["favorite_symbol"], "BOOM500");
  EXPECT_TRUE(user.json["config_version"].is_number_integer());
  // For an ordinary user the key is left out altogether, not sent as null.
  EXPECT_FALSE(user.json.contains("sim_account"));

  auto demo =
      client().get("/api/account/status", client().login("demo@varnel.local", ServerProcess::demo_password));
  ASSERT_EQ(demo.status, 200u);
  const auto& sim = demo.json["sim_account"];
  EXPECT_TRUE(sim["real_loginid"].is_string());
  EXPECT_TRUE(sim["demo_loginid"].is_string());
  // The simulated real and demo accounts need different login ids, or they could not be told
  // apart.
  EXPECT_NE(sim["real_loginid"], sim["demo_loginid"]);
  EXPECT_TRUE(sim["real_balance"].is_number());
  EXPECT_EQ(sim["currency"], "USD");
}

// Uses an account of its own, because suspending a seeded one would break the other tests on the
// shared server.
TEST_F(AuthAccount, SuspendedUserSeesTheStatusAndNothingElse) {
  const std::string token = client().register_user("suspend-me@example.com");
  // An empty object suspends the account; the call near the end sends "suspend": false to lift it
  // again.
  ASSERT_EQ(client().post("/dev/users/suspend-me@example.com/suspend", nlohmann::json::object()).status,
            200u);
  // The token was issued before the suspension and remains valid, so the status can still be read
  // with it.
  auto status = client().get("/api/account/status", token);
  ASSERT_EQ(status.status, 200u);
  EXPECT_EQ(status.json["status"], "suspended");
  auto refused = client().post("/api/dashboard/favorite_symbol", {{"symbol", "CRASH500"}}, token);
  // The answer is 403 and not 401: the token is accepted, but the account may not act.
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.error_code(), "account_suspended");
  // Signing in still works, so the app can show the suspended screen.
  EXPECT_EQ(client()
                .post("/api/auth/login", {{"email", "suspend-me@example.com"}, {"password", "Str0ng#pass"}})
                .status,
            200u);

  ASSERT_EQ(client().post("/dev/users/suspend-me@example.com/suspend", {{"suspend", false}}).status, 200u);
  // The first token works again without a new sign-in, so suspending does not end the session.
  EXPECT_EQ(client().get("/api/account/status", token).json["status"], "active");
}

TEST_F(AuthAccount, TermsAcceptanceFollowsTheVersionInForce) {
  const std::string token = client().register_user("terms@example.com");
  auto doc = client().get("/api/documents?key=terms", token);
  ASSERT_EQ(doc.status, 200u);
  EXPECT_FALSE(doc.json["accepted"].get<bool>());
  EXPECT_FALSE(doc.json["content"].get<std::string>().empty());
  // The version is read rather than assumed, and the later checks are relative to it.
  const int64_t v1 = doc.json["version"];

  // Accepting any version but the current one is refused, so a user cannot agree to a text that
  // has been replaced or does not exist yet. A version of the wrong type is a plain 400.
  EXPECT_EQ(client().post("/api/documents/accept", {{"version", v1 + 5}}, token).error_code(),
            "document_version_changed");
  EXPECT_EQ(client().post("/api/documents/accept", {{"version", "one"}}, token).status, 400u);
  ASSERT_EQ(client().post("/api/documents/accept", {{"version", v1}}, token).status, 200u);
  EXPECT_TRUE(client().get("/api/documents?key=terms", token).json["accepted"].get<bool>());
  // Acceptance is per user and per document.
  EXPECT_FALSE(client().get("/api/documents?key=terms", user_token()).json["accepted"].get<bool>());
  EXPECT_FALSE(client().get("/api/documents?key=privacy", token).json["accepted"].get<bool>());

  // Publishing raises the version by one and puts the new text in force. The earlier acceptance
  // belongs to v1, so the same user shows as not accepted again.
  auto published = client().post("/dev/documents/terms/version", {{"content", "New terms"}});
  ASSERT_EQ(published.status, 200u);
  auto again = client().get("/api/documents?key=terms", token);
  EXPECT_FALSE(again.json["accepted"].get<bool>());
  EXPECT_EQ(again.json["version"], v1 + 1);
  EXPECT_EQ(again.json["content"], "New terms");

  // An unknown document key gives 404, a missing key 400.
  EXPECT_EQ(client().get("/api/documents?key=cookies", token).status, 404u);
  EXPECT_EQ(client().get("/api/documents", token).status, 400u);
}

TEST_F(AuthAccount, BroadcastsShowUntilDismissedPerUser) {
  const std::string token = client().register_user("broadcasts@example.com");
  auto created =
      client().post("/dev/broadcasts", {{"type", "promo"}, {"title", "Hello"}, {"body", "Line 1\nLine 2"}});
  ASSERT_EQ(created.status, 200u);
  const int64_t id = created.json["id"];
  // Starts an hour from now, so it must stay out of the list that is checked below.
  client().post("/dev/broadcasts",
                {{"type", "alert"}, {"title", "Later"}, {"body", "x"}, {"starts_in_seconds", 3600}});

  // Looks the broadcast up by id in the status of the given user, so the same question can be
  // asked for two accounts.
  auto has = [&](const std::string& t) {
    const auto status = client().get("/api/account/status", t);
    for (const auto& b : status.json["broadcasts"])
      if (b["id"] == id) return true;
    return false;
  };
  auto status = client().get("/api/account/status", token).json;
  // Exactly one entry is expected, which also requires that no other test of the suite creates a
  // broadcast.
  ASSERT_EQ(status["broadcasts"].size(), 1u);  // the one not yet started is hidden
  EXPECT_EQ(status["broadcasts"][0]["body"], "Line 1\nLine 2");
  ASSERT_EQ(client().post("/api/broadcasts/dismiss", {{"broadcast_id", id}}, token).status, 200u);
  // The dismissal hides the broadcast from this user, while the seeded user still gets it.
  EXPECT_FALSE(has(token));
  EXPECT_TRUE(has(user_token()));
  // An unknown id is answered with 404, an id that is not a number with 400.
  EXPECT_EQ(client().post("/api/broadcasts/dismiss", {{"broadcast_id", 999999}}, token).status, 404u);
  EXPECT_EQ(client().post("/api/broadcasts/dismiss", {{"broadcast_id", "x"}}, token).status, 400u);
}

TEST_F(AuthAccount, FavouriteSymbolIsStoredForTheUser) {
  const std::string token = client().register_user("favourite@example.com");
  EXPECT_EQ(client().post("/api/dashboard/favorite_symbol", {{"symbol", "CRASH1000"}}, token).status, 200u);
  EXPECT_EQ(client().get("/api/account/status", token).json["favorite_symbol"], "CRASH1000");
  // A symbol outside the supported set is refused with 400.
  EXPECT_EQ(client().post("/api/dashboard/favorite_symbol", {{"symbol", "EURUSD"}}, token).status, 400u);
  // Another user's symbol is unchanged, so the setting is stored per account.
  EXPECT_EQ(client().get("/api/account/status", user_token()).json["favorite_symbol"], "BOOM500");
}

// Follows the whole reset in order: request a code, exchange it for a reset token, set the
// password with that token. At each step the refused inputs come before the valid one, so the test
// also shows that a few mistakes do not spoil the reset.
TEST_F(AuthAccount, PasswordResetWithMailedCode) {
  const std::string email = "reset@example.com";
  const std::string old_token = client().register_user(email);
  ASSERT_EQ(client().post("/api/auth/forgot_password", {{"email", email}}).status, 200u);
  const std::string code = last_reset_code(email);
  ASSERT_EQ(code.size(), 6u);
  // Picks a guess that is certain to be wrong, even if the mailed code happens to be 000000.
  const std::string wrong = code == "000000" ? "111111" : "000000";

  EXPECT_EQ(client().post("/api/auth/verify_reset_code", {{"email", email}, {"code", wrong}}).error_code(),
            "invalid_code");
  // Has the right length but contains letters, so it is refused by its format.
  EXPECT_EQ(client().post("/api/auth/verify_reset_code", {{"email", email}, {"code", "12ab56"}}).status,
            400u);
  auto verified = client().post("/api/auth/verify_reset_code", {{"email", email}, {"code", code}});
  ASSERT_EQ(verified.status, 200u) << verified.body;
  const std::string reset_token = verified.json["reset_token"];
  // A code works once.
  EXPECT_EQ(client().post("/api/auth/verify_reset_code", {{"email", email}, {"code", code}}).status, 400u);

  // A weak password must not use up the reset token; the next request succeeds with the same one.
  EXPECT_EQ(client()
                .post("/api/auth/reset_password", {{"reset_token", reset_token}, {"password", "short"}})
                .error_code(),
            "weak_password");
  ASSERT_EQ(
      client()
          .post("/api/auth/reset_password", {{"reset_token", reset_token}, {"password", "N3w#password"}})
          .status,
      200u);
  // After a successful reset the token is spent, even for the same password.
  EXPECT_EQ(
      client()
          .post("/api/auth/reset_password", {{"reset_token", reset_token}, {"password", "N3w#password"}})
          .error_code(),
      "invalid_reset_token");

  // The old password and the sessions signed in with it are gone.
  EXPECT_EQ(client().get("/api/account/status", old_token).status, 401u);
  EXPECT_EQ(client().post("/api/auth/login", {{"email", email}, {"password", "Str0ng#pass"}}).status, 401u);
  EXPECT_EQ(client().post("/api/auth/login", {{"email", email}, {"password", "N3w#password"}}).status, 200u);
}

// Two rounds with a fresh code each, so that expiry and the guess limit are tested apart. The
// clock is moved by 601 + 590 = 1191 seconds in total and is not set back, which later tests on
// this server inherit.
TEST_F(AuthAccount, ResetCodeExpiresAfterTenMinutesAndAfterRepeatedGuesses) {
  const std::string email = "expiry@example.com";
  (void)client().register_user(email);
  ASSERT_EQ(client().post("/api/auth/forgot_password", {{"email", email}}).status, 200u);
  std::string code = last_reset_code(email);
  // Ten minutes are 600 seconds, so 601 is just past the limit.
  ASSERT_EQ(client().post("/dev/clock/advance", {{"seconds", 601}}).status, 200u);
  EXPECT_EQ(client().post("/api/auth/verify_reset_code", {{"email", email}, {"code", code}}).error_code(),
            "code_expired");

  ASSERT_EQ(client().post("/api/auth/forgot_password", {{"email", email}}).status, 200u);
  // The outbox now holds two codes for this address, and the helper has to return the second.
  code = last_reset_code(email);
  // 590 seconds leave the code within its ten minutes, so the refusal at the end can only come
  // from the wrong guesses.
  ASSERT_EQ(client().post("/dev/clock/advance", {{"seconds", 590}}).status, 200u);
  const std::string wrong = code == "000000" ? "111111" : "000000";
  // The answers to the five guesses are not checked; what counts is that the correct code is
  // refused afterwards.
  for (int i = 0; i < 5; ++i)
    client().post("/api/auth/verify_reset_code", {{"email", email}, {"code", wrong}});
  EXPECT_EQ(client().post("/api/auth/verify_reset_code", {{"email", email}, {"code", code}}).status, 400u);
}

// The answer is the usual 200 so that nobody can probe for registered addresses; the empty outbox
// shows that no mail was sent.
TEST_F(AuthAccount, ForgotPasswordAnswersAlikeForUnknownAddresses) {
  auto r = client().post("/api/auth/forgot_password", {{"email", "ghost@example.com"}});
  EXPECT_EQ(r.status, 200u);
  EXPECT_TRUE(client().get("/dev/outbox?to=ghost@example.com").json["messages"].empty());
}

TEST_F(AuthAccount, CorsAllowsOnlyTheAppOrigins) {
  for (const char* origin : {"http://127.0.0.1:4173", "varnel-app://app", "http://localhost:1420"}) {
    // This is the preflight a browser sends before a cross-origin POST. It has to name
    // Authorization as an allowed header, or the browser would not send the token.
    auto pre = client().request("OPTIONS", "/api/auth/login", "", "",
                                {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(pre.status, 204u);
    EXPECT_EQ(pre.headers["access-control-allow-origin"], origin);
    EXPECT_NE(pre.headers["access-control-allow-headers"].find("Authorization"), std::string::npos);
  }
  // A foreign origin still gets its answer, but without the allow header the browser keeps the
  // page from reading it.
  auto foreign = client().request("GET", "/api/meta/version", "", "", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(foreign.status, 200u);
  EXPECT_EQ(foreign.headers.count("access-control-allow-origin"), 0u);
}

TEST(ServerProcessLifecycle, CustomCorsOriginAndCleanExitOnSigterm) {
  // A custom origin replaces the built-in list instead of extending it: the local origin accepted
  // in the previous test gets no header here.
  ServerProcess server({"--cors-origin", "http://example.test"});
  Client c(server.port());
  auto r = c.request("GET", "/api/meta/version", "", "", {{"Origin", "http://example.test"}});
  EXPECT_EQ(r.headers["access-control-allow-origin"], "http://example.test");
  auto old = c.request("GET", "/api/meta/version", "", "", {{"Origin", "http://127.0.0.1:4173"}});
  EXPECT_EQ(old.headers.count("access-control-allow-origin"), 0u);
  const int status = server.stop();
  // WIFEXITED is false for a process that a signal killed, so this requires the server to handle
  // the signal and return 0 itself.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace varnel::test
