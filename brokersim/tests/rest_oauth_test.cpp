// REST accounts and one-time socket URLs, OAuth 2.0 with PKCE, CORS.
#include <gtest/gtest.h>

#include <set>

#include "crypto.hpp"
#include "http_util.hpp"
#include "test_client.hpp"

namespace brokersim::testing {
namespace {

const std::map<std::string, std::string> form_type = {{"Content-Type", "application/x-www-form-urlencoded"}};
const std::string& redirect = test_redirect;

// One simulator serves the whole suite, since starting it once is enough, and SetUp resets it
// before each test. Tests sign in afresh instead of passing tokens to each other, so they can
// expire tokens or move the clock without depending on the order they run in.
class BrokerHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim = new RunningSim(test_options()); }
  static void TearDownTestSuite() { delete sim; }
  void SetUp() override { control(port(), "reset"); }
  static unsigned short port() { return sim->port(); }

  // Returns the whole result and checks nothing, so the same helper serves both accepted and
  // refused tokens.
  static HttpResult accounts(const std::string& token) {
    return http_call(port(), "GET", "/trading/v1/options/accounts", "",
                     {{"Authorization", "Bearer " + token}});
  }
  static HttpResult otp(const std::string& token, const std::string& id) {
    return http_call(port(), "POST", "/trading/v1/options/accounts/" + id + "/otp", "",
                     {{"Authorization", "Bearer " + token}});
  }
  // Approves a login and returns the code for the given verifier.
  static std::string approved_code(const std::string& verifier, const std::string& client = "varnel-test") {
    // The test approval endpoint answers with JSON holding the redirect address instead of sending
    // a redirect, so no page has to be loaded. Only the challenge derived from the verifier is
    // sent here; the verifier itself first appears in exchange().
    const auto res =
        http_call(port(), "POST", "/oauth2/auth/approve",
                  "client_id=" + client + "&redirect_uri=" + common::url_encode(redirect) +
                      "&response_type=code&state=xyz&code_challenge=" + pkce_challenge(verifier) +
                      "&code_challenge_method=S256",
                  form_type);
    // The code is read from the query of that address. at() throws if it is absent, which fails
    // the test at once instead of passing an empty code on.
    const auto query =
        common::parse_query(common::target_query(res.as_json()["redirect_to"].get<std::string>()));
    EXPECT_EQ(query.at("state"), "xyz");
    return query.at("code");
  }
  // The defaults match what approved_code() sends, so a test can change the verifier, client or
  // redirect address alone and know which one caused the refusal.
  static HttpResult exchange(const std::string& code, const std::string& verifier,
                             const std::string& client = "varnel-test", const std::string& uri = redirect) {
    return http_call(port(), "POST", "/oauth2/token",
                     "grant_type=authorization_code&client_id=" + client +
                         "&code=" + common::url_encode(code) + "&redirect_uri=" + common::url_encode(uri) +
                         "&code_verifier=" + verifier,
                     form_type);
  }
  static RunningSim* sim;
};
RunningSim* BrokerHttp::sim = nullptr;

TEST_F(BrokerHttp, AccountListNeedsAValidUnexpiredToken) {
  const std::string token = sign_in(port())["access_token"];
  const auto list = accounts(token);
  ASSERT_EQ(list.status, 200) << list.body;
  const json data = list.as_json()["data"];
  // Exactly two accounts come back for this login, the real one first; the indexes below rely on
  // that order.
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0]["account_id"], "CR100001");
  EXPECT_EQ(data[0]["account_type"], "real");
  EXPECT_EQ(data[0]["status"], "active");
  EXPECT_EQ(data[0]["group"], "row");
  EXPECT_EQ(data[1]["account_type"], "demo");
  EXPECT_EQ(data[1]["balance"], 10000.0);

  const auto missing = http_call(port(), "GET", "/trading/v1/options/accounts");
  EXPECT_EQ(missing.status, 401);
  EXPECT_EQ(missing.as_json()["errors"][0]["status"], 401);
  EXPECT_EQ(accounts("made-up").status, 401);

  // Naming the token expires that one alone, and the count of 1 confirms that it was found.
  EXPECT_EQ(control(port(), "expire-tokens", {{"access_token", token}}).as_json()["expired"], 1);
  const auto expired = accounts(token);
  EXPECT_EQ(expired.status, 401);
  // The status is 401 for missing, unknown and expired tokens alike, so the code in the body is
  // what tells expiry apart.
  EXPECT_EQ(expired.as_json()["errors"][0]["code"], "TokenExpired");
}

// Refusals carry the documented bodies and nothing else, so a client must read its reason there.
TEST_F(BrokerHttp, RefusalsCarryOnlyTheDocumentedErrorBodies) {
  const std::map<std::string, std::string> form = {{"Content-Type", "application/x-www-form-urlencoded"}};
  const std::string token = sign_in(port())["access_token"];
  const std::map<std::string, std::string> bearer = {{"Authorization", "Bearer " + token}};
  struct Row {
    const char* name;
    HttpResult res;
    int status;
    json body;  // the expected error object (REST) or the expected body minus its description (OAuth)
  };
  // The requests run while this array is being built, in the order written; the loop below only
  // examines stored results. A null body, as in the second row, means that the shape and status
  // are checked but not the exact error object.
  const Row rows[] = {
      {"REST without a token",
       http_call(port(), "GET", "/trading/v1/options/accounts"),
       401,
       {{"status", 401}, {"code", "Unauthorized"}, {"message", "Missing access token."}}},
      {"REST, someone else's account",
       http_call(port(), "POST", "/trading/v1/options/accounts/CR100002/otp", "", bearer), 404, json()},
      {"OAuth, a made-up refresh token",
       http_call(port(), "POST", "/oauth2/token",
                 "grant_type=refresh_token&client_id=varnel-test&refresh_token=x", form),
       400,
       {{"error", "invalid_grant"}}},
      {"OAuth, an unknown client",
       http_call(port(), "POST", "/oauth2/token", "grant_type=refresh_token&client_id=nobody&refresh_token=x",
                 form),
       401,
       {{"error", "invalid_client"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.res.status, r.status) << r.res.body;
    const json body = r.res.as_json();
    // The body itself shows which form applies: REST refusals hold an "errors" list, OAuth
    // refusals a single "error" string.
    if (body.contains("errors")) {
      std::set<std::string> keys;
      for (const auto& [k, v] : body.items()) keys.insert(k);
      // Comparing the full set of keys makes an added top-level field fail as well as a missing
      // one.
      EXPECT_EQ(keys, (std::set<std::string>{"errors", "meta"}));
      ASSERT_EQ(body["errors"].size(), 1u);
      const json& e = body["errors"][0];
      EXPECT_EQ(e["status"], r.status);
      EXPECT_TRUE(e["code"].is_string() && e["message"].is_string()) << e;
      if (!r.body.is_null()) {
        // Whole objects are compared, so here an extra field inside the error fails too.
        EXPECT_EQ(e, r.body);
      }
    } else {
      // The two fields are "error" and "error_description"; the size check rules out a third.
      ASSERT_EQ(body.size(), 2u) << body;
      EXPECT_EQ(body["error"], r.body["error"]);
      EXPECT_FALSE(body["error_description"].get<std::string>().empty());
    }
  }
}

TEST_F(BrokerHttp, OneTimeUrlWorksOnceOnItsOwnEndpointAndExpires) {
  const std::string token = sign_in(port())["access_token"];
  auto socket_target = [&](const std::string& account) {
    const auto res = otp(token, account);
    EXPECT_EQ(res.status, 200) << res.body;
    const std::string url = res.as_json()["data"]["url"];
    EXPECT_TRUE(url.starts_with("ws://127.0.0.1:" + std::to_string(port()) + "/trading/v1/options/ws/"))
        << url;
    return url.substr(url.find("/trading/"));
  };
  const std::string real = socket_target("CR100001");
  EXPECT_NE(real.find("/ws/real?otp="), std::string::npos);
  {
    // The inner block ends this client's life before the URL is tried again, so the second refusal
    // comes from the spent URL and not from a socket still in use.
    WsClient first(port(), real);
    EXPECT_EQ(first.call({{"ping", 1}})["ping"], "pong");
  }
  EXPECT_THROW(WsClient(port(), real), std::runtime_error);  // used

  const std::string demo = socket_target("VRTC200001");
  EXPECT_NE(demo.find("/ws/demo?otp="), std::string::npos);
  std::string swapped = demo;
  // Both strings are six characters long and the one-time value after them is untouched, so the
  // endpoint is the only thing that changes.
  swapped.replace(swapped.find("/demo?"), 6, "/real?");
  EXPECT_THROW(WsClient(port(), swapped), std::runtime_error);  // not its endpoint

  const std::string late = socket_target("CR100001");
  // Moving the simulator's clock replaces a real wait of two minutes. It shows that the URL has
  // lapsed after 121 seconds, not the exact moment when it does.
  control(port(), "clock", {{"advance_seconds", 121}});
  // A plain EXPECT_THROW would not show why the socket failed; catching the exception lets the
  // test look for 401 in its message.
  try {
    WsClient refused(port(), late);
    ADD_FAILURE() << "expired OTP accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("401"), std::string::npos) << e.what();
  }
  EXPECT_THROW(WsClient(port(), "/trading/v1/options/ws/real"), std::runtime_error);
  // The token is valid but belongs to another login, and the answer is 404 instead of 403, the
  // same as for an account that doesn't exist would be expected to give.
  EXPECT_EQ(otp(token, "CR100002").status, 404);  // bob's account
}

TEST_F(BrokerHttp, CodeExchangeChecksVerifierClientRedirectAndSingleUse) {
  const std::string verifier = random_token(32);
  struct Row {
    const char* name;
    std::string verifier;
    std::string client;
    std::string uri;
  };
  // Each row differs from a correct exchange in one value only, and all of them must give the same
  // invalid_grant error.
  const Row refusals[] = {
      {"wrong verifier", random_token(32), "varnel-test", redirect},
      {"other client", verifier, test_other_client_id, redirect},
      {"other registered redirect", verifier, "varnel-test", test_other_redirect},
      {"short verifier", "abc", "varnel-test", redirect},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    // Every row gets a new code, so a refusal can't come from a code spent by the row before.
    const auto res = exchange(approved_code(verifier), r.verifier, r.client, r.uri);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.as_json()["error"], "invalid_grant");
    EXPECT_TRUE(res.as_json()["error_description"].is_string());
  }
  const std::string code = approved_code(verifier);
  const auto ok = exchange(code, verifier);
  ASSERT_EQ(ok.status, 200) << ok.body;
  const json tokens = ok.as_json();
  EXPECT_EQ(tokens["token_type"], "Bearer");
  EXPECT_EQ(tokens["expires_in"], 3600);
  // Confirms that the access token works before the replay; without this the 401 at the end would
  // prove nothing.
  EXPECT_EQ(accounts(tokens["access_token"]).status, 200);

  // The second use repeats the first request exactly, so the only difference is that the code has
  // been spent.
  const auto reused = exchange(code, verifier);
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.as_json()["error"], "invalid_grant");
  // A replayed code withdraws what it produced.
  EXPECT_EQ(accounts(tokens["access_token"]).status, 401);
}

// Sends a refresh token to the token endpoint on behalf of a client. The token is URL-encoded
// because characters such as "+" or "&" would otherwise change the form body.
HttpResult refresh_with(unsigned short port, const std::string& refresh_token,
                        const std::string& client = test_client_id) {
  return http_call(
      port, "POST", "/oauth2/token",
      "grant_type=refresh_token&client_id=" + client + "&refresh_token=" + common::url_encode(refresh_token),
      form_type);
}

TEST_F(BrokerHttp, RefreshGrantRotatesTheRefreshToken) {
  const json first = sign_in(port());
  // With no token named, this expires the access tokens but leaves refresh tokens usable, as the
  // renewal below shows.
  control(port(), "expire-tokens");
  EXPECT_EQ(accounts(first["access_token"]).status, 401);
  const auto renewed = refresh_with(port(), first["refresh_token"]);
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  EXPECT_EQ(accounts(renewed.as_json()["access_token"]).status, 200);
  // Each renewal hands out a new refresh token, so a client has to store the new one in place of
  // the one it sent.
  EXPECT_NE(renewed.as_json()["refresh_token"], first["refresh_token"]);
  // This request names no client, yet the error concerns the grant type, so the grant type is
  // checked before the client.
  const auto wrong_grant = http_call(port(), "POST", "/oauth2/token", "grant_type=password", form_type);
  EXPECT_EQ(wrong_grant.status, 400);
  EXPECT_EQ(wrong_grant.as_json()["error"], "unsupported_grant_type");
  // An unknown client gets 401 with invalid_client even though the refresh token it sends is a
  // current one.
  const auto stranger = refresh_with(port(), renewed.as_json()["refresh_token"], "someone-else");
  EXPECT_EQ(stranger.status, 401);
  EXPECT_EQ(stranger.as_json()["error"], "invalid_client");
}

TEST_F(BrokerHttp, AReusedRefreshTokenWithdrawsEverythingFromItsSignIn) {
  const json first = sign_in(port());
  // Signing in twice as the same login shows that withdrawal stops at one sign-in and doesn't
  // spread to the whole login.
  const json bystander = sign_in(port());  // another sign-in of the same login
  const auto second = refresh_with(port(), first["refresh_token"]);
  ASSERT_EQ(second.status, 200) << second.body;
  const json current = second.as_json();
  // The renewed token has to work at this point, or its refusal after the replay would say nothing
  // about the replay.
  ASSERT_EQ(accounts(current["access_token"]).status, 200);

  // The old refresh token comes back, as it would from whoever copied it.
  const auto replay = refresh_with(port(), first["refresh_token"]);
  EXPECT_EQ(replay.status, 400);
  EXPECT_EQ(replay.as_json()["error"], "invalid_grant");
  // The description separates reuse from expiry, since both come back as invalid_grant.
  EXPECT_EQ(replay.as_json()["error_description"], "Refresh token has already been used");
  EXPECT_EQ(accounts(current["access_token"]).status, 401);
  EXPECT_EQ(accounts(first["access_token"]).status, 401);
  // The newest refresh token was never used before this call, so its refusal shows that the replay
  // of an older one ended the whole chain.
  EXPECT_EQ(refresh_with(port(), current["refresh_token"]).status, 400);

  EXPECT_EQ(accounts(bystander["access_token"]).status, 200);
  EXPECT_EQ(refresh_with(port(), bystander["refresh_token"]).status, 200);
}

TEST_F(BrokerHttp, RefreshTokensExpireAfterThirtyDays) {
  const int day = 86400;
  const json old = sign_in(port());
  // Thirty days are 2592000 seconds, so the clock stops at 2591940, one minute before the old
  // token would expire.
  control(port(), "clock", {{"advance_seconds", 30 * day - 60}});
  const auto renewed = refresh_with(port(), old["refresh_token"]);
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  // Issued at about the same moment as the renewed token but never renewed itself, so it can be
  // left to run out below.
  const json fresh = sign_in(port());

  // The original sign-in is now 30 days and a minute old, while the renewed token is about two
  // minutes old. Had it kept the first token's end date, the next call would be refused.
  control(port(), "clock", {{"advance_seconds", 120}});
  // The renewed token counts its own thirty days.
  EXPECT_EQ(refresh_with(port(), renewed.as_json()["refresh_token"]).status, 200);

  // The fresh token is now 30 days and two minutes old, so it has passed its limit.
  control(port(), "clock", {{"advance_seconds", 30 * day}});
  const auto expired = refresh_with(port(), fresh["refresh_token"]);
  EXPECT_EQ(expired.status, 400);
  EXPECT_EQ(expired.as_json()["error"], "invalid_grant");
  EXPECT_EQ(expired.as_json()["error_description"], "Refresh token has expired");
}

TEST_F(BrokerHttp, ApprovalPageRedirectsWithCodeOrDenial) {
  const std::string verifier = random_token(32);
  // The same string is the page's query and the start of the posted form, so both steps carry the
  // same client, redirect address, state and challenge.
  const std::string query =
      "response_type=code&client_id=varnel-test&redirect_uri=" + common::url_encode(redirect) +
      "&scope=trade&state=st4&code_challenge=" + pkce_challenge(verifier) + "&code_challenge_method=S256";
  // Loads the approval page and returns the value of its hidden form_token field. EXPECT is used
  // instead of ASSERT because ASSERT returns without a value, which a function returning a string
  // can't do.
  auto page = [&] {
    const auto res = http_call(port(), "GET", "/oauth2/auth?" + query);
    EXPECT_EQ(res.status, 200);
    EXPECT_NE(res.body.find(">Approve<"), std::string::npos);
    EXPECT_NE(res.body.find(">Deny<"), std::string::npos);
    const auto at = res.body.find("name=\"form_token\" value=\"");
    EXPECT_NE(at, std::string::npos);
    // 25 is the length of the searched text, name="form_token" value=", so start is the first
    // character of the token, which runs to the next quote.
    const auto start = at + 25;
    return res.body.substr(start, res.body.find('"', start) - start);
  };
  // Posts the decision as the page's form would, always for the login bob.
  auto decide = [&](const std::string& token, const std::string& decision) {
    return http_call(port(), "POST", "/oauth2/auth",
                     query + "&login=bob&decision=" + decision + "&form_token=" + common::url_encode(token),
                     form_type);
  };
  const std::string token = page();
  const auto approved = decide(token, "approve");
  ASSERT_EQ(approved.status, 302) << approved.body;
  const std::string location = approved.headers.at("location");
  EXPECT_TRUE(location.starts_with(redirect + "?code=")) << location;
  const auto params = common::parse_query(common::target_query(location));
  EXPECT_EQ(params.at("state"), "st4");
  const auto tokens = exchange(params.at("code"), verifier);
  ASSERT_EQ(tokens.status, 200);
  // CR100002 is bob's account, so the login chosen on the form carries through the code to the
  // access token.
  EXPECT_EQ(accounts(tokens.as_json()["access_token"]).as_json()["data"][0]["account_id"], "CR100002");

  EXPECT_EQ(decide(token, "approve").status, 400);  // the form works once

  // A new page is loaded because the first form token is already spent.
  const auto denied = decide(page(), "deny");
  ASSERT_EQ(denied.status, 302);
  const auto denial = common::parse_query(common::target_query(denied.headers.at("location")));
  EXPECT_EQ(denial.at("error"), "access_denied");
  EXPECT_FALSE(denial.at("error_description").empty());
  // A denial returns the state as an approval does, so a client can match either answer to its
  // request.
  EXPECT_EQ(denial.at("state"), "st4");
}

TEST_F(BrokerHttp, BadAuthorisationRequests) {
  // The verifier is thrown away, as no request in this test gets as far as exchanging a code.
  const std::string challenge = pkce_challenge(random_token(32));
  auto query = [&](const std::string& client, const std::string& uri) {
    return "response_type=code&client_id=" + common::url_encode(client) +
           "&redirect_uri=" + common::url_encode(uri) + "&scope=trade&state=s&code_challenge=" + challenge +
           "&code_challenge_method=S256";
  };
  // Until client and redirect address are known to belong together: an error page, never a redirect,
  // whether the page is asked for, its form is posted or the test approval is used.
  struct Row {
    const char* name;
    std::string query;
  };
  // The rows with a longer path, an added query and a missing last character require the address
  // to match a registered one in full, not just in part. In the last row both values are known,
  // but the address belongs to a different client.
  const Row pages[] = {
      {"redirect not absolute", query(test_client_id, "not-absolute")},
      {"no client", "response_type=code&redirect_uri=" + common::url_encode(redirect)},
      {"unknown client", query("someone-else", redirect)},
      {"unregistered redirect", query(test_client_id, "https://attacker.example/cb")},
      {"registered redirect with a longer path", query(test_client_id, redirect + "/x")},
      {"registered redirect with a query",
       query(test_client_id, redirect + "?next=https://attacker.example")},
      {"registered redirect's prefix", query(test_client_id, redirect.substr(0, redirect.size() - 1))},
      {"another client's redirect", query(test_other_client_id, test_other_redirect)},
  };
  for (const auto& r : pages) {
    SCOPED_TRACE(r.name);
    const auto shown = http_call(port(), "GET", "/oauth2/auth?" + r.query);
    EXPECT_EQ(shown.status, 400);
    // The missing header matters as much as the status: a redirect would send the browser to an
    // address not yet accepted.
    EXPECT_FALSE(shown.headers.contains("location"));
    EXPECT_TRUE(shown.headers.at("content-type").starts_with("text/html"));
    const auto posted =
        http_call(port(), "POST", "/oauth2/auth", r.query + "&login=alice&decision=approve", form_type);
    EXPECT_EQ(posted.status, 400);
    EXPECT_FALSE(posted.headers.contains("location"));
    const auto approved = http_call(port(), "POST", "/oauth2/auth/approve", r.query, form_type);
    EXPECT_EQ(approved.status, 400);
    // The test approval returns its address in the body instead of a header, so the body is what
    // must be free of it.
    EXPECT_EQ(approved.body.find("redirect_to"), std::string::npos);
  }
  // No PKCE, with a registered redirect: back to the client with invalid_request.
  const auto res = http_call(port(), "GET",
                             "/oauth2/auth?response_type=code&client_id=" + test_client_id +
                                 "&state=s&redirect_uri=" + common::url_encode(redirect));
  // Client and address are both in order here, so the error goes back by redirect, unlike the rows
  // above.
  ASSERT_EQ(res.status, 302);
  const std::string location = res.headers.at("location");
  EXPECT_TRUE(location.starts_with(redirect + "?")) << location;
  EXPECT_EQ(common::parse_query(common::target_query(location)).at("error"), "invalid_request");
}

TEST(BrokerClients, TheLocalProfilesApplicationIsRegisteredByDefault) {
  // Uses its own simulator, because the one shared by the fixture is started with the test
  // clients.
  Options o = test_options();
  // Replaces the test clients instead of adding to them, which is why the last check expects the
  // test client to be refused.
  o.clients = default_clients();
  RunningSim sim(o);
  const std::string challenge = pkce_challenge(random_token(32));
  auto page = [&](const std::string& client, const std::string& uri) {
    return http_call(sim.port(), "GET",
                     "/oauth2/auth?response_type=code&client_id=" + client +
                         "&redirect_uri=" + common::url_encode(uri) +
                         "&scope=trade&state=s&code_challenge=" + challenge + "&code_challenge_method=S256")
        .status;
  };
  EXPECT_EQ(page("vrnl7Qd2xK9mTa4Lp0Zc3", "http://127.0.0.1:8790/deriv-callback"), 200);
  // The client id is the registered one, so the 400 comes from the address alone.
  EXPECT_EQ(page("vrnl7Qd2xK9mTa4Lp0Zc3", "https://varnel.app/deriv-callback"), 400);
  EXPECT_EQ(page(test_client_id, test_redirect), 400);
}

TEST_F(BrokerHttp, CorsForLoopbackOriginsOnly) {
  const auto preflight = http_call(port(), "OPTIONS", "/trading/v1/options/accounts", "",
                                   {{"Origin", "http://127.0.0.1:4173"},
                                    {"Access-Control-Request-Method", "GET"},
                                    {"Access-Control-Request-Headers", "authorization,deriv-app-id"}});
  EXPECT_EQ(preflight.status, 204);
  // The answer repeats the caller's origin, port included, and not a wildcard.
  EXPECT_EQ(preflight.headers.at("access-control-allow-origin"), "http://127.0.0.1:4173");
  EXPECT_NE(preflight.headers.at("access-control-allow-headers").find("Authorization"), std::string::npos);

  // The status is not checked, as only the header matters: a browser hides a response without it
  // from the calling page, error bodies included.
  for (const char* origin : {"http://localhost:5173", "http://[::1]:8080", "varnel-app://app"}) {
    const auto res = http_call(port(), "POST", "/oauth2/token", "grant_type=none", {{"Origin", origin}});
    EXPECT_EQ(res.headers.at("access-control-allow-origin"), origin);
  }
  for (const char* origin :
       {"https://example.com", "http://127.0.0.1.example.com", "null", "varnel-app://evil"}) {
    const auto res = http_call(port(), "GET", "/trading/v1/options/accounts", "", {{"Origin", origin}});
    EXPECT_FALSE(res.headers.contains("access-control-allow-origin")) << origin;
  }
}

}  // namespace
}  // namespace brokersim::testing
