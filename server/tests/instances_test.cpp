// Two server instances on one PostgreSQL database, called in turn as a load balancer would: what one
// instance learns (a sign-in, an operator's suspension, failed attempts) holds on the other at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "http_client.hpp"
#include "server_process.hpp"

namespace varnel::test {
namespace {

using nlohmann::json;

// Both servers get the same database and the same token secret file, so a token signed by one
// verifies on the other. They are started once and shared by the suite, which is why each test
// registers its own e-mail address.
class Instances : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without PostgreSQL the pointers stay null. SetUp() then skips each test before a() or b()
    // could use them.
    if (!test_postgres()) return;
    s_database = new TestDatabase();
    // The process id keeps test runs going on at the same time out of each other's directory.
    s_secret_dir =
        std::filesystem::temp_directory_path() / ("varnel-shared-secret-" + std::to_string(::getpid()));
    std::filesystem::create_directories(s_secret_dir);
    // The stream is a temporary that closes at the end of this statement, so the secret is on file
    // before a server starts.
    std::ofstream(s_secret_dir / "jwt_secret") << "0123456789abcdef0123456789abcdef-shared-by-both\n";
    const std::vector<std::string> shared = {"--database", s_database->address(), "--jwt-secret-file",
                                             (s_secret_dir / "jwt_secret").string()};
    s_a = new ServerProcess(shared);
    s_b = new ServerProcess(shared);
  }
  static void TearDownTestSuite() {
    // The servers go before the database they are connected to. Deleting null does nothing, so
    // this also suits a skipped suite.
    delete s_a;
    delete s_b;
    delete s_database;
    s_a = s_b = nullptr;
    s_database = nullptr;
    std::error_code ec;
    // The overload with an error code does not throw when the directory cannot be removed.
    std::filesystem::remove_all(s_secret_dir, ec);
  }
  void SetUp() override {
    if (!test_postgres()) GTEST_SKIP() << "needs PostgreSQL (VARNEL_TEST_POSTGRES)";
  }

  static Client a() { return Client(s_a->port()); }
  static Client b() { return Client(s_b->port()); }

  static inline TestDatabase* s_database = nullptr;
  static inline std::filesystem::path s_secret_dir;
  static inline ServerProcess* s_a = nullptr;
  static inline ServerProcess* s_b = nullptr;
};

TEST_F(Instances, ASessionStartedOnOneIsServedByTheOther) {
  const std::string token = a().register_user("both-ways@example.com");
  const auto on_b = b().get("/api/account/status", token);
  ASSERT_EQ(on_b.status, 200u) << on_b.body;
  EXPECT_EQ(on_b.json["user"]["email"], "both-ways@example.com");
  // What one instance writes, the other reads back.
  const json session = {{"symbol", "Boom 500"}, {"trades", 2}, {"result", 1.5}, {"session_id", "shared-1"}};
  // Written through b and read through a, so the entry has to travel by way of the database.
  ASSERT_EQ(b().post("/api/session/log", session, token).status, 200u);
  const auto log = a().get("/api/session/log", token).json["sessions"];
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["session_id"], "shared-1");
  // The same session sent to both is still kept once.
  ASSERT_EQ(a().post("/api/session/log", session, token).status, 200u);
  EXPECT_EQ(b().get("/api/session/log", token).json["sessions"].size(), 1u);
}

TEST_F(Instances, ASuspensionMadeOnOneIsRefusedOnTheOtherAtOnce) {
  const std::string token = a().register_user("suspended-across@example.com");
  const int64_t id = a().get("/api/account/status", token).json["user"]["id"];
  const json favorite = {{"symbol", "CRASH500"}};
  // The call must work first, so that the 403 below can only come from the suspension.
  ASSERT_EQ(b().post("/api/dashboard/favorite_symbol", favorite, token).status, 200u);

  const std::string admin = a().login("admin@varnel.local", ServerProcess::admin_password);
  ASSERT_EQ(a().post("/api/admin/user/suspend", {{"user_id", id}, {"suspend", true}}, admin).status, 200u);
  // The token is the one from before the suspension: the refusal does not wait for a new sign-in.
  const auto refused = b().post("/api/dashboard/favorite_symbol", favorite, token);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.error_code(), "account_suspended");
  // A suspended user may still ask for the account status, and is told why other calls fail.
  EXPECT_EQ(b().get("/api/account/status", token).json["status"], "suspended");

  // And lifted on the other one, seen on the first.
  const std::string admin_b = b().login("admin@varnel.local", ServerProcess::admin_password);
  ASSERT_EQ(b().post("/api/admin/user/suspend", {{"user_id", id}, {"suspend", false}}, admin_b).status, 200u);
  EXPECT_EQ(a().post("/api/dashboard/favorite_symbol", favorite, token).status, 200u);
}

TEST_F(Instances, FailedSignInsCountAcrossBoth) {
  const std::string email = "counted-across@example.com";
  (void)a().register_user(email);
  const json wrong = {{"email", email}, {"password", "Wrong#pass1"}};
  // Ten failures per account in 15 minutes, spread over both instances.
  for (int i = 0; i < 10; ++i) {
    // Five failures go to each instance. If each kept its own count, neither would reach ten and
    // the next attempt would get 401 instead of 429.
    const Client& to = i % 2 == 0 ? a() : b();
    EXPECT_EQ(to.post("/api/auth/login", wrong).status, 401u) << i;
  }
  for (const Client& to : {a(), b()}) {
    const auto r = to.post("/api/auth/login", wrong);
    EXPECT_EQ(r.status, 429u) << r.body;
    EXPECT_EQ(r.error_code(), "rate_limited");
  }
}

}  // namespace
}  // namespace varnel::test
