// Meta requests, the update check, statistics, telemetry, the login relay page and the
// development endpoints' guard.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "fixture.hpp"

namespace varnel::test {

// Defined outside the anonymous namespace because a member function can only be defined in a
// namespace that encloses its class. UpdateCheckOffersOnlyANewerRelease repeats this 0.4.1 and the
// download address, so change them together.
std::vector<std::string> ServerTest::extra_args() {
  return {"--release-version",      "0.4.1",
          "--release-download-url", "https://example.test/varnel-0.4.1.exe",
          "--release-url",          "https://example.test/releases/0.4.1"};
}

namespace {

using nlohmann::json;

class Misc : public ServerTest {};

// No token is passed to these requests, so they also show that the meta endpoints answer before
// sign-in.
TEST_F(Misc, OpenMetaRequests) {
  auto version = client().get("/api/meta/version");
  ASSERT_EQ(version.status, 200u);
  EXPECT_TRUE(version.json["config_version"].is_number_integer());
  auto country = client().get("/api/meta/detect_country");
  EXPECT_EQ(country.status, 200u);
  EXPECT_TRUE(country.json.contains("code"));
  auto contacts = client().get("/api/meta/contacts");
  EXPECT_EQ(contacts.status, 200u);
  EXPECT_TRUE(contacts.json["telegram"].is_string());
  EXPECT_FALSE(contacts.json.contains("whatsapp"));  // empty settings are left out
}

TEST_F(Misc, DetectCountryReadsTheForwardedAddressOnlyBehindATrustedProxy) {
  // The expected country names need the installed database, so without it the test is skipped
  // rather than failed.
  if (!std::filesystem::exists("/usr/share/GeoIP/GeoIP.dat"))
    GTEST_SKIP() << "geoip-database is not installed";
  // A second server runs beside the shared one for this test; rows with proxy false go to s_server
  // and rows with proxy true go here.
  ServerProcess behind_proxy({"--trust-proxy"});
  struct Case {
    bool proxy;
    const char* forwarded;  // nullptr: no header
    json code;
    json name;
  };
  const Case cases[] = {
      {false, nullptr, nullptr, nullptr},  // the loopback peer has no country
      {false, "8.8.8.8", nullptr, nullptr},
      {true, nullptr, nullptr, nullptr},
      {true, "8.8.8.8", "US", "United States"},
      {true, "8.8.8.8, 10.1.2.3", nullptr, nullptr},           // the proxy saw a private address
      {true, "8.8.8.8, 81.2.69.142", "GB", "United Kingdom"},  // the client's own entry is ignored
      {true, "2001:4860:4860::8888", "US", "United States"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    // A null pointer sends no header at all, which is a different case from sending an empty one.
    if (c.forwarded) headers.emplace_back("X-Forwarded-For", c.forwarded);
    const auto r = Client(c.proxy ? behind_proxy.port() : s_server->port())
                       .request("GET", "/api/meta/detect_country", "", "", headers);
    EXPECT_EQ(r.status, 200u);
    // A nullptr in the table becomes a JSON null, so an unknown country has to be answered as null
    // and not as an empty string.
    EXPECT_EQ(r.json["code"], c.code) << (c.forwarded ? c.forwarded : "-") << " proxy " << c.proxy;
    EXPECT_EQ(r.json["name"], c.name) << (c.forwarded ? c.forwarded : "-") << " proxy " << c.proxy;
  }
}

TEST_F(Misc, UpdateCheckOffersOnlyANewerRelease) {
  const auto t = user_token();
  struct Case {
    const char* current;
    bool offered;
  };
  // Versions compare number by number: 0.10.0 is newer than 0.4.1 because 10 > 4, although as text
  // it would sort first. An equal version gets no offer, and the two-part 1.0 is accepted and
  // counts as newer.
  const Case cases[] = {
      {"0.3.0", true}, {"0.4.0", true}, {"0.4.1", false}, {"0.10.0", false}, {"1.0", false}};
  for (const auto& c : cases) {
    auto r = client().get(
        std::string("/api/updates/check?current_version=") + c.current + "&platform=Windows%2010", t);
    ASSERT_EQ(r.status, 200u) << c.current;
    // When there is nothing to offer the answer is still 200, and the missing "version" key is
    // what tells the client so.
    EXPECT_EQ(r.json.contains("version"), c.offered) << c.current;
    if (c.offered) {
      EXPECT_EQ(r.json["version"], "0.4.1");
      EXPECT_EQ(r.json["download_url"], "https://example.test/varnel-0.4.1.exe");
    }
  }
  // A version that cannot be parsed is refused just like a missing one, rather than being treated
  // as very old and offered the release.
  EXPECT_EQ(client().get("/api/updates/check?current_version=banana", t).status, 400u);
  EXPECT_EQ(client().get("/api/updates/check", t).status, 400u);
}

TEST_F(Misc, StatsAndTelemetry) {
  const auto t = user_token();
  auto stats = client().get("/api/stats/public", t);
  ASSERT_EQ(stats.status, 200u);
  EXPECT_GE(stats.json["total_users"].get<int64_t>(), 2);  // the seeded user and demo accounts
  EXPECT_TRUE(stats.json["dashboard_video_url"].is_string());
  // The details travel as a string that holds JSON text, not as a nested object.
  EXPECT_EQ(
      client()
          .post("/api/telemetry", {{"event", "launch_mismatch"}, {"details", R"({"from":"a","to":null})"}}, t)
          .status,
      200u);
  // The event name is required even when details are present; the next request has an event but no
  // token and is refused with 401.
  EXPECT_EQ(client().post("/api/telemetry", {{"details", "{}"}}, t).status, 400u);
  EXPECT_EQ(client().post("/api/telemetry", {{"event", "x"}}).status, 401u);
}

// The count is read before and after an accepted beat from the admin account. Comparing with the
// earlier value instead of zero keeps the test independent of users who are already active.
TEST_F(Misc, OperatorsAtTheConsoleAreNotCountedAsActiveTraders) {
  const auto admin = client().login("admin@varnel.local", ServerProcess::admin_password);
  auto stats = [&] { return client().get("/api/stats/public"); };
  const int64_t before = stats().json["active_users"].get<int64_t>();
  const json beat = {{"fingerprint", "0b6f7a52-3a43-4c1e-9a8e-6f0f1d2c3b4a"}, {"state", "active"}};
  // The beat has to succeed, otherwise an unchanged count would only show that the request was
  // refused.
  ASSERT_EQ(client().post("/api/presence/beat", beat, admin).status, 200u);
  const auto after = stats();
  EXPECT_EQ(after.json["active_users"].get<int64_t>(), before);
  EXPECT_LE(after.json["active_users"].get<int64_t>(), after.json["total_users"].get<int64_t>());
  // Says goodbye with the fingerprint used in the beat, so the admin's presence is not left open
  // when the test ends.
  ASSERT_EQ(client().post("/api/presence/bye", {{"fingerprint", beat["fingerprint"]}}, admin).status, 200u);
}

TEST_F(Misc, LoginRelayPageForwardsOnlyToTheDeepLink) {
  auto r = client().get("/deriv-callback?code=abc123&state=xyz%2B1");
  ASSERT_EQ(r.status, 200u);
  EXPECT_NE(r.headers["content-type"].find("text/html"), std::string::npos);
  // Inside the script the query keeps its plain "&", while the href below needs "&amp;" because it
  // is an HTML attribute. In both, %2B stays encoded; decoding it to "+" would change the state
  // value on its way to the app.
  EXPECT_NE(r.body.find(R"(window.location.replace("varnel://deriv-callback?code=abc123&state=xyz%2B1"))"),
            std::string::npos);
  EXPECT_NE(r.body.find(R"(href="varnel://deriv-callback?code=abc123&amp;state=xyz%2B1")"),
            std::string::npos);

  // Markup or script in the query stays inert text of the link.
  auto hostile =
      client().get("/deriv-callback?state=%22%3E%3C/script%3E&x=</script><script>alert(1)</script>\"'");
  ASSERT_EQ(hostile.status, 200u);
  // Counts occurrences of a text in the page, moving on by one character after each hit until find
  // returns npos.
  auto count = [&](const std::string& needle) {
    size_t n = 0;
    for (auto pos = hostile.body.find(needle); pos != std::string::npos;
         pos = hostile.body.find(needle, pos + 1))
      ++n;
    return n;
  };
  // Searching for "<script" without the closing bracket also catches a tag that carries
  // attributes.
  EXPECT_EQ(count("<script"), 1u);  // only the page's own script element
  EXPECT_EQ(count("</script>"), 1u);
  // The hostile query ends in a double quote followed by a single quote. Finding that pair
  // unchanged would mean the input could end the attribute or the script string it stands in.
  EXPECT_EQ(hostile.body.find("\"'"), std::string::npos) << hostile.body;
  // Without a query the link has no trailing question mark either.
  EXPECT_EQ(client().get("/deriv-callback").body.find("deriv-callback?"), std::string::npos);
}

// A path that does not exist gives 404, while an existing path asked with the wrong method gives
// 405 and its own error code.
TEST_F(Misc, UnknownPathsAndMethods) {
  EXPECT_EQ(client().get("/api/nothing/here").status, 404u);
  EXPECT_EQ(client().get("/").status, 404u);
  auto wrong_method = client().get("/api/auth/login");
  EXPECT_EQ(wrong_method.status, 405u);
  EXPECT_EQ(wrong_method.error_code(), "method_not_allowed");
}

TEST_F(Misc, DevEndpointsAnswerOnlyLoopbackHostNames) {
  // The server's port is only known at run time, so the accepted Host values are put together
  // here.
  const std::string port = std::to_string(s_server->port());
  struct Case {
    std::string host;
    unsigned status;
  };
  const Case cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"[::1]:" + port, 200},
      {"", 403},           // no Host header at all
      {"127.0.0.1", 403},  // the port is part of the check
      {"localhost:" + std::to_string(s_server->port() + 1), 403},
      {"rebind.evil.example:" + port, 403},  // a DNS-rebinding page sends its own name
      {"127.0.0.1.evil.example:" + port, 403},
      {"localhost.:" + port, 403},
  };
  for (const auto& c : cases) {
    // The connection itself is the same for each row; only the Host header differs, so the status
    // depends on that header alone.
    auto r = client().request("GET", "/dev/outbox", "", "", {{"Host", c.host}});
    EXPECT_EQ(r.status, c.status) << "Host: " << c.host;
    if (c.status == 403) {
      EXPECT_EQ(r.error_code(), "forbidden") << c.host;
      EXPECT_FALSE(r.json.contains("messages")) << c.host;
    }
    // Advancing by zero seconds sends a state-changing request through the guard without moving
    // the clock.
    auto write = client().request("POST", "/dev/clock/advance", R"({"seconds":0})", "", {{"Host", c.host}});
    EXPECT_EQ(write.status, c.status) << "POST with Host: " << c.host;
  }
  // The API itself does not depend on the Host name.
  EXPECT_EQ(client().request("GET", "/api/meta/version", "", "", {{"Host", "rebind.evil.example"}}).status,
            200u);
}

TEST(DevEndpoints, FastHashIsRefusedWithoutTheDevFlag) {
  // mkdtemp writes the generated name over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/varnel-server-test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string data = tmpl;
  // The flag is tried both last and first, so the refusal cannot depend on the order of the
  // arguments.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--port", "0", "--data", data, "--dev-fast-hash"},
           {"--dev-fast-hash", "--port", "0", "--data", data, "--cors-origin", "http://example.test"}}) {
    const auto result = run_server_to_exit(args);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first. Status 2
    // marks the refused option here; the refused database address below ends with 1.
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("--dev-fast-hash is only allowed together with --dev"),
              std::string::npos)
        << result.stderr_text;
  }
  std::filesystem::remove_all(data);
}

// Without the flag the development paths answer 404 as if they did not exist, not the 403 of the
// Host check. The last request shows that the server is otherwise working.
TEST(DevEndpoints, AbsentWithoutTheDevFlag) {
  ServerProcess plain({}, false);
  Client c(plain.port());
  EXPECT_EQ(c.get("/dev/outbox").status, 404u);
  EXPECT_EQ(c.post("/dev/users/user@varnel.local/suspend", nlohmann::json::object()).status, 404u);
  EXPECT_EQ(c.get("/api/meta/version").status, 200u);
}

TEST(DatabaseAddress, ARemotePostgresAskedForLessThanVerifyFullIsRefusedAtStart) {
  char tmpl[] = "/tmp/varnel-server-test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string data = tmpl;
  // Names under .invalid never resolve, so the expected message has to come from checking the
  // address and not from a connection attempt.
  const auto result = run_server_to_exit(
      {"--port", "0", "--data", data, "--database", "postgresql://varnel@db.invalid/varnel?sslmode=require"});
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 1) << result.stderr_text;
  EXPECT_NE(result.stderr_text.find("only verify-full is accepted"), std::string::npos) << result.stderr_text;
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace varnel::test
