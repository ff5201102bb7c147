// Operator endpoints: who may call them, what they record, the paged lists, and each page's calls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <filesystem>
#include <mutex>
#include <thread>

#include "db.hpp"
#include "fixture.hpp"

namespace varnel::test {

namespace {

// A mail relay on 127.0.0.1 that speaks just enough SMTP for the test e-mail and records what it
// receives. Recipients holding "refuse" are refused. It serves a bounded number of connections,
// each with a read timeout, and stops with the test binary.
class SmtpSink {
 public:
  struct Message {
    std::string mail_from, rcpt_to, data;
  };

  // With sin_port left at zero the kernel picks a free port, and getsockname reads back which one.
  // The thread starts last, once the socket listens and m_port is set.
  SmtpSink() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("SMTP sink cannot listen");
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  // The flag ends the loop, the join waits for that, and the socket is closed afterwards, so
  // serve() does not poll a descriptor that is gone. An idle sink stops within one 100 ms poll; a
  // conversation under way has to end or time out first.
  ~SmtpSink() {
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
  }
  [[nodiscard]] unsigned short port() const { return m_port; }
  // Answers a copy made under the lock, since the serving thread may append while a test looks at
  // the list.
  [[nodiscard]] std::vector<Message> messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
  }

 private:
  // The count covers the whole test binary, so tests that send more mail than this need a higher
  // number.
  static constexpr int k_max_connections = 20;

  void serve() {
    // The loop has no step of its own: a poll that times out or an accept that fails uses up none
    // of the allowed connections.
    for (int served = 0; served < k_max_connections && !m_stop;) {
      pollfd p{m_listen, POLLIN, 0};
      // The 100 ms limit brings the loop back to look at m_stop while no client connects.
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++served;
      // After five silent seconds recv fails, so a stuck peer cannot hold the single serving
      // thread, and with it the destructor's join, for ever.
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      converse(fd);
      ::close(fd);
    }
  }

  // MSG_NOSIGNAL makes a write to a closed connection return an error; without it SIGPIPE would
  // end the test binary. The result is dropped because the next read notices that the peer has
  // gone.
  static void say(int fd, const std::string& text) {
    (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }

  // Reads up to and including `end`; false when the peer goes or the buffer grows too large.
  static bool read_until(int fd, std::string& buffer, const std::string& end, std::string& out) {
    // The buffer is searched before more is received, because one recv may bring several lines. If
    // "QUIT" and its line end already wait behind the current line, they stay in the buffer and
    // the next call returns them without touching the socket.
    for (;;) {
      if (auto at = buffer.find(end); at != std::string::npos) {
        out = buffer.substr(0, at);
        buffer.erase(0, at + end.size());
        return true;
      }
      if (buffer.size() > 1024 * 1024) return false;
      char chunk[4096];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      // Zero means the peer closed; a negative result covers errors and the receive timeout.
      // Either way the conversation ends.
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  // Holds one SMTP session. Commands are told apart by their prefix, their arguments gather in m,
  // and m joins the list when its data is complete. A repeated RCPT TO replaces the recipient
  // before it.
  void converse(int fd) {
    std::string buffer, line;
    Message m;
    say(fd, "220 sink ready\r\n");
    while (read_until(fd, buffer, "\r\n", line)) {
      // In SMTP a hyphen after the code means that more lines follow and a space marks the last
      // one, so the client takes these three lines as one reply.
      if (line.rfind("EHLO", 0) == 0) say(fd, "250-sink greets you\r\n250-8BITMIME\r\n250 SIZE 1000000\r\n");
      else if (line.rfind("MAIL FROM:", 0) == 0) {
        // "MAIL FROM:" is ten characters long, so the argument starts at index 10; for "RCPT TO:"
        // below it is index 8.
        m.mail_from = line.substr(10);
        say(fd, "250 sender ok\r\n");
      } else if (line.rfind("RCPT TO:", 0) == 0) {
        m.rcpt_to = line.substr(8);
        // The recipient is stored before it is judged, but a message reaches the list through DATA
        // alone, so a client that gives up at the 550 leaves nothing recorded.
        say(fd, m.rcpt_to.find("refuse") != std::string::npos ? "550 5.1.1 no such mailbox here\r\n"
                                                              : "250 recipient ok\r\n");
      } else if (line == "DATA") {
        say(fd, "354 go ahead\r\n");
        // Mail data ends at a line holding a single dot. read_until drops that terminator, so
        // m.data holds the headers and body without it.
        if (!read_until(fd, buffer, "\r\n.\r\n", m.data)) return;
        {
          // Stored before the 250 goes out, so once the sender has its answer messages() already
          // holds the mail. In the other order a test could count too early.
          std::lock_guard lock(m_mutex);
          m_messages.push_back(m);
        }
        say(fd, "250 queued\r\n");
      } else if (line == "QUIT") {
        say(fd, "221 bye\r\n");
        return;
      } else {
        say(fd, "500 what\r\n");
      }
    }
  }

  int m_listen = -1;
  unsigned short m_port = 0;
  // Written by the destroying thread while serve() reads it, hence atomic.
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  // Guards m_messages. The socket and the port need no lock because they are set before the thread
  // starts.
  mutable std::mutex m_mutex;
  std::vector<Message> m_messages;
};

// The first call starts the relay and the whole binary shares it, so its messages add up across
// tests. Compare with a count taken beforehand, not with a fixed number.
SmtpSink& smtp_sink() {
  static SmtpSink sink;
  return sink;
}

}  // namespace

// Asking for the port here starts the relay, so the number put on the server's command line
// belongs to a socket that already listens.
std::vector<std::string> ServerTest::extra_args() {
  return {"--smtp-host", "127.0.0.1",           "--smtp-port", std::to_string(smtp_sink().port()),
          "--smtp-from", "console@varnel.local"};
}

namespace {

using nlohmann::json;

// Helpers for the operator tests. Tests make their own accounts with account(), which lets them
// expect exact numbers of rows for a user id. The helpers work through HTTP, apart from
// last_audit, which reads the table itself.
class Admin : public ServerTest {
 protected:
  // Signs in again on each call and keeps no token, so a test that has moved the server's clock
  // can still ask for a current one.
  std::string admin_token() const {
    return client().login("admin@varnel.local", ServerProcess::admin_password);
  }

  // A fresh account with a readable address; answers its token and fills its id and e-mail.
  struct Account {
    std::string token;
    int64_t id = 0;
    std::string email;
  };
  Account account(const std::string& tag) const {
    static std::atomic<int> n{0};
    Account a;
    a.email = tag + std::to_string(++n) + "@example.com";
    // Each sign-up from its own loopback address, so that the per-address sign-up limit
    // never stands in the way of a test that needs many accounts.
    const Client from(s_server->port(), "127.0.1." + std::to_string(n % 250 + 1));
    a.token = from.register_user(a.email);
    a.id = client().get("/api/account/status", a.token).json["user"]["id"];
    return a;
  }
  // A second operator, made one by the seeded operator.
  Account operator_account(const std::string& tag) const {
    Account a = account(tag);
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and do not
    // compile in a function that returns one. The token handed back dates from before the
    // promotion and works for operator routes all the same.
    EXPECT_EQ(
        client().post("/api/admin/user/role", {{"user_id", a.id}, {"role", "admin"}}, admin_token()).status,
        200u);
    return a;
  }
  // Reads the state at the moment of the call, so call it again after a change instead of keeping
  // the object.
  json detail(int64_t id) const {
    return client().get("/api/admin/user/detail?user_id=" + std::to_string(id), admin_token()).json;
  }
  // The newest audit row naming the user, read straight from the database.
  struct AuditRow {
    int64_t operator_id = 0;
    std::string action, target, details, address;
    bool while_viewing = false;
  };
  // The highest id is the newest row. The answer is empty when no row names the user, so check it
  // before use where that can happen.
  std::optional<AuditRow> last_audit(int64_t user_id) const {
    const auto db = s_server->open_database();
    Connection& c = *db;
    auto s = c.query(
        "SELECT operator_id, action, target, details, client_address, while_viewing FROM operator_audit "
        "WHERE target_user_id = ? ORDER BY id DESC LIMIT 1",
        user_id);
    if (!s.next()) return std::nullopt;
    // Columns are taken by position, so the SELECT list and the members of AuditRow have to keep
    // the same order.
    return AuditRow{s.i64(0), s.text(1), s.text(2), s.text(3), s.text(4), s.boolean(5)};
  }
};

// Every operator endpoint the console calls, with a harmless body.
const std::vector<std::pair<std::string, std::string>> k_operator_routes = {
    {"GET", "/api/admin/stats"},
    {"GET", "/api/admin/users"},
    {"GET", "/api/admin/user/detail?user_id=1"},
    {"POST", "/api/admin/user/role"},
    {"POST", "/api/admin/user/suspend"},
    {"POST", "/api/admin/user/impersonate"},
    {"POST", "/api/admin/user/impersonate/end"},
    {"POST", "/api/admin/user/operator_rights"},
    {"POST", "/api/admin/user/delete"},
    {"POST", "/api/admin/demo/signal_trigger"},
    {"GET", "/api/admin/products"},
    {"POST", "/api/admin/products/create"},
    {"POST", "/api/admin/products/update"},
    {"GET", "/api/admin/analytics/live"},
    {"GET", "/api/admin/analytics/daily"},
    {"GET", "/api/admin/analytics/countries"},
    {"GET", "/api/admin/broadcasts"},
    {"POST", "/api/admin/broadcasts/create"},
    {"POST", "/api/admin/broadcasts/update"},
    {"POST", "/api/admin/broadcasts/toggle"},
    {"GET", "/api/admin/reviews"},
    {"GET", "/api/admin/reviews/pending_count"},
    {"POST", "/api/admin/reviews/approve"},
    {"POST", "/api/admin/reviews/reject"},
    {"POST", "/api/admin/reviews/reply"},
    {"GET", "/api/admin/settings"},
    {"POST", "/api/admin/settings/update"},
    {"POST", "/api/admin/releases_cache_clear"},
    {"POST", "/api/admin/test_email"},
    {"POST", "/api/admin/telegram/register_webhook"},
    {"GET", "/api/admin/deriv/connections"},
    {"GET", "/api/admin/deriv/connection/detail?user_id=1"},
    {"POST", "/api/admin/deriv/reset_attempts"},
    {"POST", "/api/admin/deriv/unbind"},
    {"GET", "/api/admin/sim/accounts"},
    {"GET", "/api/admin/sim/account/detail?user_id=1"},
    {"POST", "/api/admin/sim/account/update"},
};

// Tries six kinds of caller on each operator route. A refused kind must get one status and code
// everywhere, while the operator must get past the gate, whatever the handler then makes of an
// empty body.
TEST_F(Admin, OnlyActiveOperatorsPassTheGateReadFreshOnEveryCall) {
  const auto op = operator_account("gate-op");
  const auto suspended_op = operator_account("gate-suspended");
  const auto plain = account("gate-user");
  ASSERT_EQ(
      client()
          .post("/api/admin/user/suspend", {{"user_id", suspended_op.id}, {"suspend", true}}, admin_token())
          .status,
      200u);
  // Made by an operator, but acting as a plain user: the table below expects it to open no
  // operator route, not even one that just reads.
  auto viewing = client().post("/api/admin/user/impersonate", {{"user_id", plain.id}}, admin_token());
  ASSERT_EQ(viewing.status, 200u) << viewing.body;

  struct Case {
    const char* who;
    std::string token;
    unsigned status;  // 0: passes the gate (whatever the handler then answers)
    const char* code;
  };
  // The suspended operator still has the admin role, so "account_suspended" in that row shows that
  // the status is looked at too. The code tells apart four refusals that share the status 403.
  const Case cases[] = {
      {"operator", op.token, 0, ""},
      {"user", plain.token, 403, "forbidden"},
      {"demo", demo_token(), 403, "forbidden"},
      {"suspended operator", suspended_op.token, 403, "account_suspended"},
      {"viewing token", viewing.json["token"], 403, "viewing_read_only"},
      {"no token", "", 401, "unauthorized"},
  };
  for (const auto& c : cases) {
    for (const auto& [method, path] : k_operator_routes) {
      auto r = method == "GET" ? client().get(path, c.token) : client().post(path, json::object(), c.token);
      if (c.status == 0) {
        EXPECT_NE(r.status, 401u) << c.who << " " << path;
        EXPECT_NE(r.status, 403u) << c.who << " " << path << " " << r.body;
        // A handler may answer 404 for its own reasons, such as an unknown user. The code
        // "not_found" is what marks a path without a route, and the 405 check below catches a
        // wrong method in the table.
        EXPECT_FALSE(r.status == 404u && r.json["error"]["code"] == "not_found")
            << path << " is not registered";
        EXPECT_NE(r.status, 405u) << path;
      } else {
        EXPECT_EQ(r.status, c.status) << c.who << " " << path;
        EXPECT_EQ(r.json["error"]["code"], c.code) << c.who << " " << path;
      }
    }
  }

  // A change of role counts on the operator's very next call, with the same token.
  EXPECT_EQ(client().get("/api/admin/users", op.token).status, 200u);
  ASSERT_EQ(
      client().post("/api/admin/user/role", {{"user_id", op.id}, {"role", "user"}}, admin_token()).status,
      200u);
  // The answer is 403 and not 401: the token is still accepted, and it is the role behind it that
  // has changed.
  EXPECT_EQ(client().get("/api/admin/users", op.token).status, 403u);
  // Suspension is checked before the role: a suspended plain user hears that they are suspended.
  ASSERT_EQ(
      client().post("/api/admin/user/suspend", {{"user_id", op.id}, {"suspend", true}}, admin_token()).status,
      200u);
  EXPECT_EQ(client().get("/api/admin/users", op.token).json["error"]["code"], "account_suspended");
}

TEST_F(Admin, ChangesAreAuditedWithOperatorAddressAndOldAndNewValues) {
  const auto target = account("audit");
  const Client from_other(s_server->port(), "127.0.0.9");
  const auto token = from_other.login("admin@varnel.local", ServerProcess::admin_password);
  const int64_t admin_id = from_other.get("/api/account/status", token).json["user"]["id"];
  ASSERT_EQ(from_other.post("/api/admin/user/role", {{"user_id", target.id}, {"role", "demo"}}, token).status,
            200u);

  const auto row = last_audit(target.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->operator_id, admin_id);
  EXPECT_EQ(row->action, "user_role");
  EXPECT_EQ(row->target, "user:" + std::to_string(target.id));
  EXPECT_EQ(row->address, "127.0.0.9");
  EXPECT_FALSE(row->while_viewing);
  // The details column holds JSON as text, so it has to be parsed separately, also when it arrives
  // inside another JSON answer as below.
  const auto details = json::parse(row->details);
  EXPECT_EQ(details["old"], "user");
  EXPECT_EQ(details["new"], "demo");

  // The user's detail lists the same row, newest first.
  ASSERT_EQ(client()
                .post("/api/admin/user/suspend", {{"user_id", target.id}, {"suspend", true}}, admin_token())
                .status,
            200u);
  const auto audit = detail(target.id)["audit"];
  // The account is new, so these two changes are its whole history and an exact count holds.
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0]["action"], "user_suspend");
  EXPECT_EQ(audit[1]["action"], "user_role");
  EXPECT_EQ(audit[1]["admin_id"], admin_id);
  EXPECT_EQ(json::parse(audit[1]["details"].get<std::string>())["new"], "demo");
  EXPECT_EQ(detail(target.id)["user"]["status"], "suspended");
  EXPECT_EQ(detail(target.id)["user"]["role"], "demo");
  EXPECT_FALSE(detail(target.id)["sim_account"].is_null());  // a demo user gets a simulated account
}

TEST_F(Admin, OperatorsCannotChangeTheirOwnRoleOrStatus) {
  const auto op = operator_account("self");
  for (const auto& [path, body] : std::vector<std::pair<std::string, json>>{
           {"/api/admin/user/role", {{"user_id", op.id}, {"role", "user"}}},
           {"/api/admin/user/suspend", {{"user_id", op.id}, {"suspend", true}}}}) {
    // The operator uses their own token on their own id. Both requests would be well formed for
    // another target, so the code must be the one about oneself.
    auto r = client().post(path, body, op.token);
    EXPECT_EQ(r.status, 400u) << path;
    EXPECT_EQ(r.json["error"]["code"], "cannot_change_self") << path;
  }
  // From here on the seeded operator asks, so the refusals come from the values: a role that does
  // not exist gives 400, a user that does not exist gives 404.
  EXPECT_EQ(
      client().post("/api/admin/user/role", {{"user_id", op.id}, {"role", "boss"}}, admin_token()).status,
      400u);
  EXPECT_EQ(
      client().post("/api/admin/user/role", {{"user_id", 99999999}, {"role", "user"}}, admin_token()).status,
      404u);
  // An id that is no number is a bad request; a well-formed id without a user is not found.
  EXPECT_EQ(client().get("/api/admin/user/detail?user_id=abc", admin_token()).status, 400u);
  EXPECT_EQ(client().get("/api/admin/user/detail?user_id=99999999", admin_token()).status, 404u);
}

TEST_F(Admin, UserListIsPagedNewestFirstAndSearchTakesWildcardsLiterally) {
  // Names that only a wildcard would match: "%" and "_" must be taken as themselves.
  const std::string tag = "pg" + std::to_string(::getpid());
  std::vector<int64_t> ids;
  // 27 accounts here and one more below make 28 matches for pages of 25. Page one holds the
  // literal account and the newest 24 of these; page two holds the three oldest, with ids.front()
  // last. The process id in the tag tells this run's accounts from others.
  for (int i = 0; i < 27; ++i) ids.push_back(account(tag + "x").id);
  const auto literal = account(tag + "_100%");  // holds "_" and "%"
  const auto token = admin_token();

  auto page1 = client().get("/api/admin/users?search=" + tag, token).json;
  EXPECT_EQ(page1["total"], 28);
  EXPECT_EQ(page1["per_page"], 25);
  EXPECT_EQ(page1["page"], 1);
  ASSERT_EQ(page1["users"].size(), 25u);
  EXPECT_EQ(page1["users"][0]["id"], literal.id);  // newest first
  EXPECT_EQ(page1["users"][1]["id"], ids.back());
  auto page2 = client().get("/api/admin/users?search=" + tag + "&page=2", token).json;
  ASSERT_EQ(page2["users"].size(), 3u);
  EXPECT_EQ(page2["users"][2]["id"], ids.front());

  struct Case {
    std::string search;  // as sent: form-encoded
    int total;
  };
  std::string upper = tag;
  upper[0] = 'P';
  upper[1] = 'G';
  // The other 27 e-mails have an "x" right after the tag, so the tag with "_" finds one account
  // when taken literally and would find 28 if "_" stood for any character. "%25" is an encoded
  // percent sign and "+" an encoded blank.
  const Case cases[] = {
      {tag, 28},
      {tag + "_", 1},         // "_" is only itself, not any one character
      {tag + "_100%25", 1},   // a literal "%"
      {"%25%25", 0},          // "%%" matches no address, though as wildcards it would match all
      {"_____", 0},           // five literal "_", not any five characters
      {upper + "_", 1},       // case does not matter
      {"+" + tag + "_+", 1},  // surrounding blanks are trimmed
  };
  for (const auto& c : cases) {
    auto r = client().get("/api/admin/users?search=" + c.search, token);
    ASSERT_EQ(r.status, 200u) << c.search;
    EXPECT_EQ(r.json["total"], c.total) << c.search;
  }
  // Pages are whole numbers from one. Anything else is refused instead of being rounded or moved
  // to the nearest page.
  for (const char* bad : {"0", "-1", "x", "1.5"}) {
    auto r = client().get(std::string("/api/admin/users?page=") + bad, token);
    EXPECT_EQ(r.status, 400u) << bad;
  }
}

TEST_F(Admin, ViewingTokenReadsButChangesNothingAndEndsSoon) {
  const auto target = account("view");
  const auto admin = admin_token();
  auto r = client().post("/api/admin/user/impersonate", {{"user_id", target.id}}, admin);
  ASSERT_EQ(r.status, 200u) << r.body;
  const std::string viewing = r.json["token"];
  EXPECT_EQ(r.json["user"]["id"], target.id);
  // The answer to the viewing request already carries the user's account status, so it describes
  // the target and not the operator.
  EXPECT_EQ(r.json["account_status"]["status"], "active");
  EXPECT_EQ(last_audit(target.id)->action, "user_impersonate");

  // Reading works as the user.
  auto status = client().get("/api/account/status", viewing);
  ASSERT_EQ(status.status, 200u);
  EXPECT_EQ(status.json["user"]["id"], target.id);
  EXPECT_EQ(client().get("/api/session/log", viewing).status, 200u);
  // Every change is refused, and nothing is written.
  const std::vector<std::pair<std::string, json>> changes = {
      {"/api/session/log", {{"symbol", "BOOM500"}, {"trades", 1}, {"result", 1.5}}},
      {"/api/dashboard/favorite_symbol", {{"symbol", "CRASH500"}}},
      {"/api/support/conversations/create", {{"title", "hi"}}},
      {"/api/presence/beat", {{"fingerprint", "f"}, {"state", "active"}}},
  };
  for (const auto& [path, body] : changes) {
    auto c = client().post(path, body, viewing);
    EXPECT_EQ(c.status, 403u) << path;
    EXPECT_EQ(c.json["error"]["code"], "viewing_read_only") << path;
  }
  // Read with the target's own token: a 403 alone would not show that the refused log entry was
  // left unwritten.
  EXPECT_TRUE(client().get("/api/session/log", target.token).json["sessions"].empty());

  // Operators cannot view other operators.
  const auto op = operator_account("view-op");
  // The seeded operator may manage operators and is refused even so; that right does not extend to
  // viewing them.
  auto refused = client().post("/api/admin/user/impersonate", {{"user_id", op.id}}, admin);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.json["error"]["code"], "cannot_view_operator");

  // The viewing token lasts minutes, while the user's own token goes on.
  ASSERT_EQ(client().post("/dev/clock/advance", {{"seconds", 16 * 60}}).status, 200u);
  // 16 minutes, or 960 seconds, is past the life of a viewing token. The user's own token is
  // checked after the same jump to show that the shorter life belongs to viewing alone.
  EXPECT_EQ(client().get("/api/account/status", viewing).status, 401u);
  EXPECT_EQ(client().get("/api/account/status", target.token).status, 200u);
}

TEST_F(Admin, ViewingEndsWhenTheOperatorLosesTheRole) {
  const auto op = operator_account("view-lost");
  const auto target = account("view-target");
  auto r = client().post("/api/admin/user/impersonate", {{"user_id", target.id}}, op.token);
  ASSERT_EQ(r.status, 200u);
  const std::string viewing = r.json["token"];
  EXPECT_EQ(client().get("/api/account/status", viewing).status, 200u);
  // The operator is suspended here, not demoted. The target is left alone, so the 401 that follows
  // shows that a viewing token also depends on the state of the operator who asked for it.
  ASSERT_EQ(
      client().post("/api/admin/user/suspend", {{"user_id", op.id}, {"suspend", true}}, admin_token()).status,
      200u);
  EXPECT_EQ(client().get("/api/account/status", viewing).status, 401u);
}

TEST_F(Admin, DeletingRemovesEverythingOfTheAccountButNotOperators) {
  const auto target = account("delete");
  // The target gets a row in session_log and one in support_conversations first; without them the
  // zero counts at the end would prove nothing.
  ASSERT_EQ(
      client()
          .post("/api/session/log", {{"symbol", "BOOM500"}, {"trades", 2}, {"result", -1.0}}, target.token)
          .status,
      200u);
  ASSERT_EQ(client().post("/api/support/conversations/create", {{"title", "Help"}}, target.token).status,
            200u);
  const auto admin = admin_token();
  const int64_t admin_id = client().get("/api/account/status", admin).json["user"]["id"];
  const auto op = operator_account("delete-op");

  struct Case {
    const char* what;
    json body;
    unsigned status;
    const char* code;
  };
  // Each case has one thing wrong. Where the confirmation is at fault the target could be deleted,
  // and where the target is at fault the confirmation is right, so the code names a single reason.
  // The word is matched in capitals.
  const Case refusals[] = {
      {"no confirmation", {{"user_id", target.id}}, 400, "confirmation_required"},
      {"wrong confirmation", {{"user_id", target.id}, {"confirm", "delete"}}, 400, "confirmation_required"},
      {"oneself", {{"user_id", admin_id}, {"confirm", "DELETE"}}, 400, "cannot_change_self"},
      {"another operator", {{"user_id", op.id}, {"confirm", "DELETE"}}, 403, "cannot_delete_operator"},
      {"unknown user", {{"user_id", 99999999}, {"confirm", "DELETE"}}, 404, "user_not_found"},
  };
  for (const auto& c : refusals) {
    auto r = client().post("/api/admin/user/delete", c.body, admin);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.json["error"]["code"], c.code) << c.what;
  }
  // After the five refusals the account still works.
  EXPECT_EQ(client().get("/api/account/status", target.token).status, 200u);

  auto r = client().post("/api/admin/user/delete", {{"user_id", target.id}, {"confirm", "DELETE"}}, admin);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(client().get("/api/account/status", target.token).status, 401u);
  EXPECT_EQ(client().get("/api/admin/user/detail?user_id=" + std::to_string(target.id), admin).status, 404u);
  const auto db = s_server->open_database();
  Connection& c = *db;
  for (const char* table : {"session_log", "support_conversations"}) {
    // Read from the database because the account's own token no longer works. A table name cannot
    // be bound to a placeholder, so it is joined in from the fixed list, while the id is bound.
    auto s = c.query(std::string("SELECT COUNT(*) FROM ") + table + " WHERE user_id = ?", target.id);
    s.next();
    EXPECT_EQ(s.i64(0), 0) << table;
  }
  // The deletion itself stays on record.
  const auto row = last_audit(target.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->action, "user_delete");
  // The details keep the e-mail, which can no longer be looked up in the deleted account.
  EXPECT_EQ(json::parse(row->details)["email"], target.email);
}

TEST_F(Admin, DemoSignalQueuesATriggerForDemoUsersOnly) {
  const auto admin = admin_token();
  const int64_t demo_id = client().get("/api/account/status", demo_token()).json["user"]["id"];
  auto r =
      client().post("/api/admin/demo/signal_trigger", {{"user_id", demo_id}, {"symbol", "CRASH500"}}, admin);
  ASSERT_EQ(r.status, 200u) << r.body;
  // No direct message went out, and the trigger must be waiting for the demo user all the same.
  EXPECT_FALSE(r.json["dm_sent"].get<bool>());
  auto pending = client().get("/api/demo/trigger", demo_token());
  ASSERT_EQ(pending.status, 200u);
  // Looks for the symbol in the raw text, so the test does not depend on how the trigger is laid
  // out.
  EXPECT_NE(pending.body.find("CRASH500"), std::string::npos) << pending.body;

  const auto plain = account("signal");
  // Two refusals with one fault each: first a user who is not of the demo role with a symbol like
  // any other, then the demo user with a symbol that is not accepted.
  EXPECT_EQ(client()
                .post("/api/admin/demo/signal_trigger", {{"user_id", plain.id}, {"symbol", "BOOM500"}}, admin)
                .status,
            400u);
  EXPECT_EQ(client()
                .post("/api/admin/demo/signal_trigger", {{"user_id", demo_id}, {"symbol", "BOOM300N"}}, admin)
                .status,
            400u);
}

TEST_F(Admin, SimulatedAccountTakesOnlyChangedNumbersAndRecordsOldAndNew) {
  const auto target = account("sim");
  const auto admin = admin_token();
  ASSERT_EQ(client().post("/api/admin/user/role", {{"user_id", target.id}, {"role", "demo"}}, admin).status,
            200u);
  const auto before = detail(target.id)["sim_account"];
  // 10000 is the opening balance that ensure_sim_account writes. The account signed up as a plain
  // user, so finding it here also shows that the change of role created it.
  ASSERT_EQ(before["real_balance"], 10000.0);

  struct Case {
    const char* what;
    json fields;
  };
  const Case refusals[] = {
      {"a number as text", {{"real_balance", "500"}}},
      {"a negative balance", {{"demo_balance", -0.01}}},
      {"null", {{"real_balance", nullptr}}},
      {"a blank login id", {{"real_loginid", "  "}}},
      {"a login id with symbols", {{"demo_loginid", "VR<TC>"}}},
      {"an unknown member", {{"balance", 5}}},
      {"a lower-case currency", {{"currency", "usd"}}},
  };
  for (const auto& c : refusals) {
    // The user id is added to each body, so a refusal comes from the listed field and not from a
    // missing target.
    json body = c.fields;
    body["user_id"] = target.id;
    auto r = client().post("/api/admin/sim/account/update", body, admin);
    EXPECT_EQ(r.status, 400u) << c.what << " " << r.body;
  }
  EXPECT_EQ(detail(target.id)["sim_account"], before);  // nothing of a refused update is kept

  // Only the demo balance is sent and changed; the rest stays as it was.
  auto r = client().post("/api/admin/sim/account/update", {{"user_id", target.id}, {"demo_balance", 2500.5}},
                         admin);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json["sim_account"]["demo_balance"], 2500.5);
  EXPECT_EQ(r.json["sim_account"]["real_balance"], 10000.0);
  EXPECT_EQ(r.json["sim_account"]["real_loginid"], before["real_loginid"]);
  // The console sends every member: unchanged ones are neither written nor recorded.
  json all = before;
  // Starts from the account as first read, so members such as the currency go out with their
  // stored values. The demo balance is already 2500.5 by now, which leaves the login id as the one
  // real change.
  all["user_id"] = target.id;
  all["demo_balance"] = 2500.5;
  all["real_loginid"] = "CR777";
  ASSERT_EQ(client().post("/api/admin/sim/account/update", all, admin).status, 200u);

  const auto history =
      client().get("/api/admin/sim/account/detail?user_id=" + std::to_string(target.id), admin).json;
  // Two rows for the two accepted updates. The refused ones left none, and the role change, though
  // audited for the same user, does not belong to this history.
  ASSERT_EQ(history["audit"].size(), 2u);
  const auto newest = json::parse(history["audit"][0]["details"].get<std::string>());
  // Compares the whole object, so a row that also listed an unchanged member would fail.
  EXPECT_EQ(newest, json({{"real_loginid", {{"old", before["real_loginid"]}, {"new", "CR777"}}}}));
  const auto first = json::parse(history["audit"][1]["details"].get<std::string>());
  EXPECT_EQ(first, json({{"demo_balance", {{"old", 10000.0}, {"new", 2500.5}}}}));
  // A repeat that changes nothing adds no row.
  ASSERT_EQ(client().post("/api/admin/sim/account/update", all, admin).status, 200u);
  EXPECT_EQ(client()
                .get("/api/admin/sim/account/detail?user_id=" + std::to_string(target.id), admin)
                .json["audit"]
                .size(),
            2u);
  // The demo user reads the new balance; a user without an account and not of the demo role has none to edit.
  EXPECT_EQ(client().get("/api/account/status", target.token).json["sim_account"]["demo_balance"], 2500.5);
  const auto plain = account("sim-plain");
  // Nothing is created on the way: an update for a user without a simulated account answers 404.
  EXPECT_EQ(client()
                .post("/api/admin/sim/account/update", {{"user_id", plain.id}, {"demo_balance", 1}}, admin)
                .status,
            404u);

  // Switched away from the demo role, the account stays listed as dormant history.
  ASSERT_EQ(client().post("/api/admin/user/role", {{"user_id", target.id}, {"role", "user"}}, admin).status,
            200u);
  auto list = client().get("/api/admin/sim/accounts?search=" + target.email, admin).json;
  ASSERT_EQ(list["accounts"].size(), 1u);
  EXPECT_EQ(list["accounts"][0]["role"], "user");
  EXPECT_EQ(list["accounts"][0]["demo_balance"], 2500.5);
}

TEST_F(Admin, BroadcastTimesAreReadAndAnsweredAsUtc) {
  const auto admin = admin_token();
  struct Case {
    json starts_at, ends_at;
    unsigned status;
    json stored_start;
  };
  // An accepted start comes back with a blank in place of the "T" and with seconds, so 03:04
  // becomes 03:04:00; null stays null. The last row has an end equal to its start and is refused,
  // so a window has to have some length.
  const Case cases[] = {
      {"2030-01-02T03:04", nullptr, 200, "2030-01-02 03:04:00"},                   // the console's editor
      {"2030-01-02 03:04:05", "2030-01-03 00:00:00", 200, "2030-01-02 03:04:05"},  // the server's own form
      {nullptr, nullptr, 200, nullptr},
      {"2030-02-30T00:00", nullptr, 400, nullptr},        // no such day
      {"2030-01-02T24:00", nullptr, 400, nullptr},        // no such hour
      {"2030-01-02T03:04+02:00", nullptr, 400, nullptr},  // zones are not taken: times are UTC
      {"2030-01-02T03:04Z", nullptr, 400, nullptr},
      {"02/01/2030 03:04", nullptr, 400, nullptr},
      {12345, nullptr, 400, nullptr},
      {"2030-01-02T03:04", "2030-01-02T03:04", 400, nullptr},  // an end not after the start
  };
  for (const auto& c : cases) {
    auto r = client().post("/api/admin/broadcasts/create",
                           {{"type", "alert"},
                            {"title", "Maintenance"},
                            {"body", "Back soon"},
                            {"starts_at", c.starts_at},
                            {"ends_at", c.ends_at},
                            {"active", true}},
                           admin);
    ASSERT_EQ(r.status, c.status) << c.starts_at << " " << r.body;
    // A refused broadcast has no id to look for in the list.
    if (c.status != 200) continue;
    const auto list = client().get("/api/admin/broadcasts", admin).json["broadcasts"];
    // The list is newest first, so the broadcast just created is at index 0.
    EXPECT_EQ(list[0]["id"], r.json["id"]);
    EXPECT_EQ(list[0]["starts_at"], c.stored_start) << c.starts_at;
  }

  // A window that is open now reaches the users; toggling it off hides it; reads are counted.
  auto open = client().post("/api/admin/broadcasts/create",
                            {{"type", "promo"},
                             {"title", "Open now"},
                             {"body", "Hello"},
                             {"starts_at", "2020-01-01T00:00"},
                             {"ends_at", "2099-01-01T00:00"},
                             {"active", true}},
                            admin);
  // The window runs from 2020 to 2099, wide enough that the minutes and hours by which tests move
  // the clock do not leave it.
  ASSERT_EQ(open.status, 200u);
  const int64_t id = open.json["id"];
  auto reader = account("broadcast");
  auto seen = [&] {
    // json(...) makes a copy that lives as long as the loop. Looping over the member directly
    // would, before C++23, refer into a response that is destroyed before the first round. The
    // same form is used wherever these tests loop over an answer.
    for (const auto& b : json(client().get("/api/account/status", reader.token).json["broadcasts"]))
      if (b["id"] == id) return true;
    return false;
  };
  EXPECT_TRUE(seen());
  ASSERT_EQ(client().post("/api/admin/broadcasts/toggle", {{"id", id}, {"active", false}}, admin).status,
            200u);
  EXPECT_FALSE(seen());
  ASSERT_EQ(client().post("/api/admin/broadcasts/toggle", {{"id", id}, {"active", true}}, admin).status,
            200u);
  // Dismissing is what counts as reading: one user doing it once gives the read count of 1
  // expected below.
  ASSERT_EQ(client().post("/api/broadcasts/dismiss", {{"broadcast_id", id}}, reader.token).status, 200u);
  for (const auto& b : json(client().get("/api/admin/broadcasts", admin).json["broadcasts"]))
    if (b["id"] == id) {
      EXPECT_EQ(b["read_count"], 1);
    }
  EXPECT_EQ(client().post("/api/admin/broadcasts/toggle", {{"id", 99999999}, {"active", true}}, admin).status,
            404u);
  // The broadcast exists and the other members are filled in, so the 400 is about "news", which is
  // not one of the types taken.
  EXPECT_EQ(client()
                .post("/api/admin/broadcasts/update",
                      {{"id", id}, {"type", "news"}, {"title", "t"}, {"body", "b"}, {"active", true}}, admin)
                .status,
            400u);
}

TEST_F(Admin, CatalogueParametersAreNumbersWithinTheirBounds) {
  const auto admin = admin_token();
  // Sends an entry that is complete and valid in its other members, so a refusal can be put down
  // to the parameters or the strategy under test.
  auto create = [&](const std::string& sku, const json& params,
                    const std::string& strategy = "rebound_planner") {
    return client().post("/api/admin/products/create",
                         {{"sku", sku},
                          {"type", "bot"},
                          {"name", "Test bot"},
                          {"description", ""},
                          {"active", true},
                          {"status", "live"},
                          {"icon", "ti-robot"},
                          {"accent_color", "#f5a623"},
                          {"strategy_type", strategy},
                          {"params", params}},
                         admin);
  };
  const std::string base = "bot-test-" + std::to_string(::getpid());
  struct Case {
    const char* what;
    json params;
    unsigned status;
  };
  // Text is taken when the whole of it is a number: "2.5" passes and "1 dollar" does not. A
  // boolean is refused and not read as 0 or 1, and an int parameter takes no fraction.
  const Case cases[] = {
      {"below a float minimum", {{"baseStake", 0.001}}, 400},
      {"below an int minimum", {{"maxLevels", 0}}, 400},
      {"below a minimum above one", {{"stakeMultiplier", 1.0}}, 400},
      {"a fraction for an int", {{"multiplier", 1.5}}, 400},
      {"a boolean", {{"baseStake", true}}, 400},
      {"text that is no number", {{"baseStake", "one"}}, 400},
      {"text with trailing words", {{"baseStake", "1 dollar"}}, 400},
      {"an unknown parameter", {{"leverage", 5}}, 400},
      {"an unknown direction", {{"direction", "sideways"}}, 400},
      {"not an object", json::array({1, 2}), 400},
      {"zero where zero is the minimum", {{"cooldownSeconds", 0}}, 200},
      {"numbers as text", {{"baseStake", "2.5"}, {"multiplier", "100"}}, 200},
  };
  int n = 0;
  // The counter rises for refused entries too, so a sku ends in the case's place in the list. The
  // last case, with numbers as text, becomes "-12", which the checks further down look up; a case
  // put in before it would shift that number.
  for (const auto& c : cases) {
    auto r = create(base + "-" + std::to_string(++n), c.params);
    EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
  }
  // These parameters belong to another strategy, so it is named in the call. An RSI level of 0 is
  // a value of its own and not taken as missing.
  const Case hunter[] = {
      {"a market that is not watched", {{"symbols", {"BOOM300N"}}}, 400},
      {"no markets", {{"symbols", json::array()}}, 400},
      {"an RSI level of zero", {{"rsiOversold", 0}}, 200},
  };
  for (const auto& c : hunter) {
    auto r = create(base + "-" + std::to_string(++n), c.params, "setup_hunter_auto");
    EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
  }
  // Waits end within a day, so that no timer of the app is asked for 2^31 ms or more.
  struct Timing {
    const char* strategy;
    const char* name;
    int64_t value;
    unsigned status;
  };
  // 86400 is the last value accepted and 86401 the first refused. 2^31 ms is 2147483.648 seconds,
  // so 2147484 is the first whole second beyond it.
  const Timing timings[] = {
      {"rebound_planner", "cooldownSeconds", 86400, 200},
      {"rebound_planner", "cooldownSeconds", 86401, 400},
      {"rebound_planner", "cooldownSeconds", 2147484, 400},  // 2^31 ms in seconds
      {"drift_follower", "maxHoldSeconds", 86400, 200},
      {"drift_follower", "maxHoldSeconds", 86401, 400},
      {"drift_follower", "pauseAfterSpikeSeconds", 86401, 400},
      {"setup_hunter_auto", "granularitySeconds", 86400, 200},
      {"setup_hunter_auto", "granularitySeconds", 86401, 400},
  };
  for (const auto& t : timings) {
    auto r = create(base + "-" + std::to_string(++n), {{t.name, t.value}}, t.strategy);
    EXPECT_EQ(r.status, t.status) << t.name << "=" << t.value << " " << r.body;
    if (t.status == 400) {
      // The message names the parameter with its path and its limit, for example
      // "params.cooldownSeconds must be at most 86400", so changing the wording breaks this check.
      EXPECT_EQ(r.json["error"]["message"], std::string("params.") + t.name + " must be at most 86400");
    }
  }
  EXPECT_EQ(create(base + "-x", json::object(), "martingale").status, 400u);

  // Stored as numbers, in the table's order, with the defaults filled in.
  json stored;
  // stored stays null unless the sku is found, which the assertion after the loop checks before
  // the members are read.
  for (const auto& p : json(client().get("/api/admin/products", admin).json["products"]))
    if (p["sku"] == base + "-12") stored = p;
  ASSERT_FALSE(stored.is_null());
  // Both values were sent as text and come back as numbers. maxLevels was not sent at all, so the
  // 4 is its default.
  EXPECT_EQ(stored["params"]["baseStake"], 2.5);
  EXPECT_TRUE(stored["params"]["multiplier"].is_number_integer());
  EXPECT_EQ(stored["params"]["multiplier"], 100);
  EXPECT_EQ(stored["params"]["maxLevels"], 4);
  // The order is checked in the raw text because nlohmann::json sorts object members by name: once
  // parsed, baseStake would come before direction whichever way the server wrote them.
  auto raw = client().get("/api/admin/products", admin).body;
  const auto at = raw.find("\"sku\":\"" + base + "-12\"");
  ASSERT_NE(at, std::string::npos);
  // Both searches start at this entry's sku, so the parameters of an entry listed earlier cannot
  // answer for it.
  EXPECT_LT(raw.find("\"direction\"", at), raw.find("\"baseStake\"", at));

  // The sku is a unique key; an update names its entry and may not point at an unknown one.
  auto again = create(base + "-12", json::object());
  // The entry is valid in itself, so the conflict is about the sku alone.
  EXPECT_EQ(again.status, 409u);
  EXPECT_EQ(again.json["error"]["code"], "sku_taken");
  EXPECT_EQ(
      client().post("/api/admin/products/update", {{"sku", base + "-none"}, {"name", "x"}}, admin).status,
      404u);
  // takeProfit refuses the zero that cooldownSeconds accepted above: each parameter has its own
  // minimum. It also shows that updates check parameters as creation does.
  EXPECT_EQ(
      client()
          .post(
              "/api/admin/products/update",
              {{"sku", base + "-12"}, {"strategy_type", "rebound_planner"}, {"params", {{"takeProfit", 0}}}},
              admin)
          .status,
      400u);
  // A coming-soon entry drops its strategy; users see the listed change.
  ASSERT_EQ(client()
                .post("/api/admin/products/update",
                      {{"sku", base + "-12"},
                       {"status", "coming_soon"},
                       {"strategy_type", nullptr},
                       {"params", nullptr}},
                      admin)
                .status,
            200u);
  json seen;
  // Looks through the users' route and not the operators' one, to show that the change reaches
  // those who see the catalogue.
  for (const auto& b : json(client().get("/api/bots/manifest", user_token()).json["bots"]))
    if (b["sku"] == base + "-12") seen = b;
  ASSERT_FALSE(seen.is_null());
  EXPECT_EQ(seen["status"], "coming_soon");
  EXPECT_TRUE(seen["params"].is_null());
}

TEST_F(Admin, TheCatalogueTakesEveryDevelopmentStatusTheConsoleOffers) {
  const auto admin = admin_token();
  const std::string base = "bot-status-" + std::to_string(::getpid());
  int n = 0;
  for (const char* status : {"live", "coming_soon", "under_development"}) {
    const std::string sku = base + "-" + std::to_string(++n);
    // The live entry names a strategy and the other two send null. Both arms are wrapped in json
    // because the conditional operator needs them to share a type.
    const bool live = std::string(status) == "live";
    auto r = client().post("/api/admin/products/create",
                           {{"sku", sku},
                            {"type", "bot"},
                            {"name", "Status bot"},
                            {"status", status},
                            {"strategy_type", live ? json("loss_shield") : json(nullptr)},
                            {"params", nullptr}},
                           admin);
    ASSERT_EQ(r.status, 200u) << status << " " << r.body;
    json stored;
    for (const auto& p : json(client().get("/api/admin/products", admin).json["products"]))
      if (p["sku"] == sku) stored = p;
    EXPECT_EQ(stored["status"], status);
  }
  // "-1" is the live entry from the first round, so it exists and the 400 is about the status. A
  // 404 here would mean that the sku no longer matches.
  EXPECT_EQ(client()
                .post("/api/admin/products/update", {{"sku", base + "-1"}, {"status", "someday"}}, admin)
                .status,
            400u);
}

TEST_F(Admin, OnlyAPendingReviewIsApprovedOrRejected) {
  const auto admin = admin_token();
  // multipart_body fills in type, the header value that goes with the form, so the form has to be
  // built in a statement of its own before the request reads type. Inside one call the order of
  // evaluation would not be fixed.
  auto submit = [&](const std::string& token) {
    std::string type;
    const std::string form = multipart_body({{"rating", "", "5"}, {"body", "", "Great app"}}, type);
    auto r = client().request("POST", "/api/reviews/submit", form, token, {{"Content-Type", type}});
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json["review"]["id"].get<int64_t>();
  };
  const auto a = account("review-a");
  const auto b = account("review-b");
  const int64_t first = submit(a.token);
  const int64_t second = submit(b.token);
  // Reviews from elsewhere may be waiting too, so the test takes the count as it stands and
  // expects it to fall by two.
  const int64_t pending_before = client().get("/api/admin/reviews/pending_count", admin).json["count"];
  EXPECT_GE(pending_before, 2);

  ASSERT_EQ(client().post("/api/admin/reviews/approve", {{"id", first}}, admin).status, 200u);
  ASSERT_EQ(client().post("/api/admin/reviews/reject", {{"id", second}}, admin).status, 200u);
  EXPECT_EQ(client().get("/api/admin/reviews/pending_count", admin).json["count"], pending_before - 2);
  struct Case {
    const char* path;
    int64_t id;
    unsigned status;
  };
  // A decision is final: repeating it gets a 409 just as reversing it does. An id without a review
  // is a 404.
  const Case cases[] = {
      {"/api/admin/reviews/approve", first, 409},    {"/api/admin/reviews/reject", first, 409},
      {"/api/admin/reviews/approve", second, 409},   {"/api/admin/reviews/reject", second, 409},
      {"/api/admin/reviews/approve", 99999999, 404},
  };
  for (const auto& c : cases) {
    auto r = client().post(c.path, {{"id", c.id}}, admin);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.id;
  }

  ASSERT_EQ(client().post("/api/admin/reviews/reply", {{"id", first}, {"reply", "Thank you!"}}, admin).status,
            200u);
  json shown;
  for (const auto& r : json(client().get("/api/admin/reviews?status=approved", admin).json["reviews"]))
    if (r["id"] == first) shown = r;
  ASSERT_FALSE(shown.is_null());
  EXPECT_EQ(shown["admin_reply"], "Thank you!");
  // The operators' list names the reviewer's e-mail, which the submitted form did not carry; it
  // comes from the account.
  EXPECT_EQ(shown["email"], a.email);
  EXPECT_TRUE(shown["admin_reply_at"].is_string());
  // Checks the filter from the other side: no approved or pending review may appear among the
  // rejected ones.
  for (const auto& r : json(client().get("/api/admin/reviews?status=rejected", admin).json["reviews"]))
    EXPECT_EQ(r["status"], "rejected");
  EXPECT_EQ(client().get("/api/admin/reviews?status=lost", admin).status, 400u);
  // The rows name the review's author as the user concerned, so they are found by that id. The
  // newest is the reply, made after the approval.
  EXPECT_EQ(last_audit(a.id)->action, "review_reply");
}

TEST_F(Admin, SettingsChangeOnlyWhatIsSentAndDocumentsGetNewVersions) {
  const auto admin = admin_token();
  const auto before = client().get("/api/admin/settings", admin).json;
  struct Case {
    json body;
    unsigned status;
  };
  // The rate limit takes 0 and refuses -1 and 101. Unlike the catalogue's parameters, a number
  // sent as text is refused here. An unknown setting and a body without settings are errors too,
  // not updates that do nothing.
  const Case cases[] = {
      {{{"setup_hunter_rate_limit_per_hour", 101}}, 400},
      {{{"setup_hunter_rate_limit_per_hour", -1}}, 400},
      {{{"setup_hunter_rate_limit_per_hour", "12"}}, 400},
      {{{"github_repo", "owner/repo/extra"}}, 400},
      {{{"github_repo", "owner /repo"}}, 400},
      {{{"whatsapp_url", "javascript:alert(1)"}}, 400},
      {{{"terms_content", "   "}}, 400},
      {{{"theme", "dark"}}, 400},
      {json::object(), 400},
      {{{"github_repo", "my.org-1/my_repo.v2"}}, 200},
      {{{"setup_hunter_rate_limit_per_hour", 0}}, 200},
  };
  for (const auto& c : cases) {
    auto r = client().post("/api/admin/settings/update", c.body, admin);
    EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
  }
  const std::string terms = "  New terms\n";
  ASSERT_EQ(client().post("/api/admin/settings/update", {{"terms_content", terms}}, admin).status, 200u);
  const auto after = client().get("/api/admin/settings", admin).json;
  EXPECT_EQ(after["settings"]["github_repo"], "my.org-1/my_repo.v2");
  // The refused link from the table above must have left the stored one as it was.
  EXPECT_EQ(after["settings"]["whatsapp_url"], before["settings"]["whatsapp_url"]);
  EXPECT_EQ(after["documents"]["terms"]["content"], terms);  // kept as typed
  // Saving a document raises its version by one. The privacy text was not sent, so its version
  // stays.
  EXPECT_EQ(after["documents"]["terms"]["version"], before["documents"]["terms"]["version"].get<int>() + 1);
  EXPECT_EQ(after["documents"]["privacy"]["version"], before["documents"]["privacy"]["version"]);
  // Users see the new version to accept.
  EXPECT_EQ(client().get("/api/documents?key=terms", user_token()).json["version"],
            after["documents"]["terms"]["version"]);

  ASSERT_FALSE(after["recent_audit"].empty());
  const auto& newest = after["recent_audit"][0];
  EXPECT_EQ(newest["action"], "settings_update");
  EXPECT_EQ(newest["admin_email"], "admin@varnel.local");
  EXPECT_EQ(newest["target"], "settings");
  const auto details = json::parse(newest["details"].get<std::string>());
  EXPECT_EQ(details["terms_version"]["new"], after["documents"]["terms"]["version"]);
  // The earlier change of the repository is the row before; setting the rate limit to the value
  // it already had wrote nothing.
  const auto repo_change = json::parse(after["recent_audit"][1]["details"].get<std::string>());
  // The old value comes from the settings read before the table ran. Comparing the whole object
  // shows that the row names no other setting.
  EXPECT_EQ(
      repo_change,
      json({{"github_repo", {{"old", before["settings"]["github_repo"]}, {"new", "my.org-1/my_repo.v2"}}}}));
}

TEST_F(Admin, TestEmailIsARealSmtpExchangeWithTheConfiguredRelay) {
  const auto admin = admin_token();
  // The relay is shared by the whole binary, so the test counts from what is already there.
  const auto sent_before = smtp_sink().messages().size();
  auto r = client().post("/api/admin/test_email", {{"to", "ops@example.com"}}, admin);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_TRUE(r.json["sent"].get<bool>()) << r.body;
  ASSERT_EQ(r.json["attempts"].size(), 1u);
  EXPECT_EQ(r.json["attempts"][0]["port"], smtp_sink().port());
  EXPECT_TRUE(r.json["attempts"][0]["ok"].get<bool>());
  const auto messages = smtp_sink().messages();
  // The relay stores a message before it acknowledges it, so the mail is there as soon as the
  // server reports success and no waiting is needed.
  ASSERT_EQ(messages.size(), sent_before + 1);
  EXPECT_EQ(messages.back().mail_from, "<console@varnel.local>");
  EXPECT_EQ(messages.back().rcpt_to, "<ops@example.com>");
  EXPECT_NE(messages.back().data.find("Subject: Varnel test e-mail"), std::string::npos);

  // A refusal by the relay is reported with its reply.
  auto refused = client().post("/api/admin/test_email", {{"to", "refuse@example.com"}}, admin);
  // The HTTP status says that the attempt was carried out and "sent" says how it ended, so a
  // refusal by the relay is still a 200.
  ASSERT_EQ(refused.status, 200u);
  EXPECT_FALSE(refused.json["sent"].get<bool>());
  EXPECT_NE(refused.json["error"].get<std::string>().find("550"), std::string::npos) << refused.body;
  EXPECT_FALSE(refused.json["attempts"][0]["ok"].get<bool>());
  // Addresses that could smuggle in other commands never reach the relay.
  for (const char* bad : {"not an address", "a@b.c\r\nRCPT TO:<x@y.z>", ""})
    EXPECT_EQ(client().post("/api/admin/test_email", {{"to", bad}}, admin).status, 400u) << bad;
  // One more than at the start: the refused recipient did not get as far as DATA, and the
  // malformed addresses were turned down with a 400.
  EXPECT_EQ(smtp_sink().messages().size(), sent_before + 1);
}

TEST_F(Admin, WithoutRelayOrBotTokenTheServerSaysItIsNotConfigured) {
  // Needs a server of its own, because the shared one is started with the relay from extra_args.
  ServerProcess bare;  // no --smtp-host
  const Client c(bare.port());
  const auto admin = c.login("admin@varnel.local", ServerProcess::admin_password);
  auto mail = c.post("/api/admin/test_email", {{"to", "ops@example.com"}}, admin);
  ASSERT_EQ(mail.status, 200u);
  EXPECT_FALSE(mail.json["sent"].get<bool>());
  EXPECT_NE(mail.json["error"].get<std::string>().find("not configured"), std::string::npos);
  // An empty list means that no connection was tried, unlike the refused mail in the test above,
  // which lists its failed attempt.
  EXPECT_TRUE(mail.json["attempts"].empty());

  auto hook = c.post("/api/admin/telegram/register_webhook", json::object(), admin);
  ASSERT_EQ(hook.status, 200u);
  EXPECT_FALSE(hook.json["support"]["set_ok"].get<bool>());
  EXPECT_FALSE(hook.json["support"]["configured"].get<bool>());
  EXPECT_NE(hook.json["support"]["set_description"].get<std::string>().find("Not configured"),
            std::string::npos);
  EXPECT_FALSE(hook.json.contains("setup_hunter"));
}

TEST_F(Admin, BrokerLinksAreListedResetAndUnbound) {
  const auto target = account("link");
  // Built from the user id, so the search below finds this link alone: user 42 gets CR5000042.
  const std::string loginid = "CR" + std::to_string(5000000 + target.id);
  {
    // The link is written straight into the tables, which spares the test a real connection to the
    // broker. The inner block lets go of the database handle before the requests begin.
    const auto db = s_server->open_database();
    Connection& c = *db;
    c.exec(
        "INSERT INTO deriv_bindings (user_id, deriv_loginid, status, attempts_used, last_real_balance, "
        "last_real_currency, created_at, updated_at) VALUES (?, ?, 'disconnected', 2, 12.5, 'USD', 1, 1)",
        target.id, loginid);
    c.exec(
        "INSERT INTO deriv_log (user_id, deriv_loginid, action, result, created_at) VALUES (?, ?, 'connect', "
        "'success', 1)",
        target.id, loginid);
  }
  const auto admin = admin_token();
  auto list = client().get("/api/admin/deriv/connections?search=" + loginid, admin).json;
  ASSERT_EQ(list["connections"].size(), 1u);
  EXPECT_EQ(list["connections"][0]["user_id"], target.id);
  EXPECT_EQ(list["connections"][0]["reconnect_attempts_used"], 2);
  EXPECT_EQ(list["connections"][0]["last_real_balance"], 12.5);

  const std::string detail_path = "/api/admin/deriv/connection/detail?user_id=" + std::to_string(target.id);
  auto d = client().get(detail_path, admin).json;
  // Two attempts are used and one remains, so the limit is three. Changing that limit changes this
  // number.
  EXPECT_EQ(d["attempts_remaining"], 1);
  EXPECT_EQ(d["log"].size(), 1u);

  ASSERT_EQ(client().post("/api/admin/deriv/reset_attempts", {{"user_id", target.id}}, admin).status, 200u);
  EXPECT_EQ(client().get(detail_path, admin).json["attempts_used"], 0);
  ASSERT_EQ(client().post("/api/admin/deriv/unbind", {{"user_id", target.id}}, admin).status, 200u);
  d = client().get(detail_path, admin).json;
  EXPECT_EQ(d["binding"]["status"], "unbound_by_admin");
  EXPECT_EQ(d["log"][0]["action"], "unbound_by_admin");
  // 409 is for a link that is already unbound; the 404 below is for a user who has no link at all.
  EXPECT_EQ(client().post("/api/admin/deriv/unbind", {{"user_id", target.id}}, admin).status, 409u);
  const auto plain = account("link-none");
  EXPECT_EQ(client().post("/api/admin/deriv/reset_attempts", {{"user_id", plain.id}}, admin).status, 404u);

  const auto audit = detail(target.id)["audit"];
  // One row for the reset and one for the unbinding, newest first. The second unbinding was
  // refused and adds none.
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0]["action"], "deriv_unbind");
  // The reset records the two attempts that it wiped out.
  EXPECT_EQ(json::parse(audit[1]["details"].get<std::string>())["old"], 2);
}

TEST_F(Admin, OverviewAndAnalyticsCountWhatUsersDo) {
  const auto trader = account("stats");
  ASSERT_EQ(
      client()
          .post("/api/session/log", {{"symbol", "BOOM1000"}, {"trades", 3}, {"result", -3.0}}, trader.token)
          .status,
      200u);
  ASSERT_EQ(client()
                .post("/api/presence/beat",
                      {{"fingerprint", "dev1"}, {"state", "idle"}, {"platform", "windows"}}, trader.token)
                .status,
            200u);
  const auto admin = admin_token();
  auto stats = client().get("/api/admin/stats", admin).json;
  // At least one, since others may have logged sessions on the same day. The trader's session is
  // the latest, so it heads the recent list below.
  EXPECT_GE(stats["sessions_today"], 1);
  EXPECT_EQ(stats["recent_sessions"][0]["user_id"], trader.id);
  EXPECT_EQ(stats["recent_sessions"][0]["result"], -3.0);
  EXPECT_TRUE(stats["downloads_last_30d"].is_array());

  auto live = client().get("/api/admin/analytics/live", admin).json;
  // Turns true when the trader is in the idle list and with the platform that the beat reported,
  // so one check covers both.
  bool idle = false;
  for (const auto& u : live["idle"])
    if (u["user_id"] == trader.id) idle = u["platform"] == "windows";
  EXPECT_TRUE(idle) << live;
  auto daily = client().get("/api/admin/analytics/daily", admin).json["daily"];
  // Thirty days with the current one last, so the beat sent above counts in the final entry.
  ASSERT_EQ(daily.size(), 30u);
  EXPECT_GE(daily.back()["unique_users"], 1);
  auto countries = client().get("/api/admin/analytics/countries", admin).json;
  EXPECT_FALSE(countries["registered"].empty());
  EXPECT_FALSE(countries["active"].empty());
}

TEST_F(Admin, RemovingAnOperatorNeedsTheRightToManageOperatorsAndIsAuditedEitherWay) {
  const auto plain = operator_account("plain-op");
  const auto other = operator_account("other-op");
  const auto admin = admin_token();  // the seeded operator holds the right
  EXPECT_FALSE(detail(plain.id)["user"]["manages_operators"].get<bool>());
  EXPECT_TRUE(
      detail(client().get("/api/account/status", admin).json["user"]["id"])["user"]["manages_operators"]
          .get<bool>());

  struct Step {
    const char* what;
    const char* path;
    json body;
    std::string token;
    unsigned status;
    const char* code;    // "" for a change made
    const char* action;  // the audit row it leaves
  };
  // The steps run in order and build on each other. The first four must change nothing, the
  // suspension is undone before the demotion, and the last step works because the one before it
  // gave that operator the right. Reinstating an operator needs no such right.
  const Step steps[] = {
      {"demoted by an operator without the right",
       "/api/admin/user/role",
       {{"user_id", other.id}, {"role", "user"}},
       plain.token,
       403,
       "operator_rights_required",
       "user_role_refused"},
      {"suspended by an operator without the right",
       "/api/admin/user/suspend",
       {{"user_id", other.id}, {"suspend", true}},
       plain.token,
       403,
       "operator_rights_required",
       "user_suspend_refused"},
      {"the right handed on by an operator without it",
       "/api/admin/user/operator_rights",
       {{"user_id", other.id}, {"manages_operators", true}},
       plain.token,
       403,
       "operator_rights_required",
       "operator_rights_refused"},
      {"deleted while an operator",
       "/api/admin/user/delete",
       {{"user_id", other.id}, {"confirm", "DELETE"}},
       admin,
       403,
       "cannot_delete_operator",
       "user_delete_refused"},
      {"suspended by the holder",
       "/api/admin/user/suspend",
       {{"user_id", other.id}, {"suspend", true}},
       admin,
       200,
       "",
       "user_suspend"},
      {"reinstated by an operator without the right",
       "/api/admin/user/suspend",
       {{"user_id", other.id}, {"suspend", false}},
       plain.token,
       200,
       "",
       "user_unsuspend"},
      {"given the right by the holder",
       "/api/admin/user/operator_rights",
       {{"user_id", plain.id}, {"manages_operators", true}},
       admin,
       200,
       "",
       "operator_rights"},
      {"demoted by the new holder",
       "/api/admin/user/role",
       {{"user_id", other.id}, {"role", "user"}},
       plain.token,
       200,
       "",
       "user_role"},
  };
  for (const auto& step : steps) {
    auto r = client().post(step.path, step.body, step.token);
    EXPECT_EQ(r.status, step.status) << step.what << " " << r.body;
    EXPECT_EQ(r.error_code(), step.code) << step.what;
    // Each step names the user it acts on, and the newest audit row for that user must be the one
    // this step left, refusals included.
    const int64_t target = step.body["user_id"];
    const auto row = last_audit(target);
    ASSERT_TRUE(row) << step.what;
    EXPECT_EQ(row->action, step.action) << step.what;
  }
  EXPECT_EQ(detail(other.id)["user"]["role"], "user");
  // The last change went through, so its details must not carry the mark of a refusal.
  EXPECT_EQ(last_audit(other.id)->details.find("\"refused\""), std::string::npos);
}

// Either demotion is allowed on its own, but if both went through no operator would be left. The
// two are sent side by side, and the server has to let exactly one succeed.
TEST(OperatorRemoval, TwoHoldersDemotingEachOtherAtOnceLeaveOneOperator) {
  // A server of its own: its only operators are the seeded one and one more holder.
  ServerProcess server;
  const Client c(server.port());
  const auto admin = c.login("admin@varnel.local", ServerProcess::admin_password);
  // Signs up from another loopback address than the default client. The new account becomes an
  // operator and then gets the right to manage operators, so both sides are equally able to demote
  // the other.
  const auto second_token = Client(server.port(), "127.0.1.200").register_user("second-holder@example.com");
  const int64_t second = c.get("/api/account/status", second_token).json["user"]["id"];
  const int64_t first = c.get("/api/account/status", admin).json["user"]["id"];
  ASSERT_EQ(c.post("/api/admin/user/role", {{"user_id", second}, {"role", "admin"}}, admin).status, 200u);
  ASSERT_EQ(
      c.post("/api/admin/user/operator_rights", {{"user_id", second}, {"manages_operators", true}}, admin)
          .status,
      200u);
  const auto second_admin = c.login("second-holder@example.com", "Str0ng#pass");
  auto demote = [&](int64_t target, const std::string& token) {
    // std::launch::async gives each request its own thread; the default policy could put the call
    // off until get() and run the two in turn. The id and token are captured by copy because they
    // are parameters of the outer lambda, which has returned by the time the thread uses them.
    return std::async(std::launch::async, [&, target, token] {
      return c.post("/api/admin/user/role", {{"user_id", target}, {"role", "user"}}, token).status;
    });
  };
  auto one = demote(second, admin);
  auto two = demote(first, second_admin);
  const unsigned a = one.get(), b = two.get();
  // Each comparison counts as 0 or 1, so the sum is the number of demotions accepted. Which one
  // wins is left open.
  EXPECT_EQ((a == 200u) + (b == 200u), 1) << a << " " << b;
  const auto db = server.open_database();
  // Asks the database as well as the answers: the demotion that was turned down must not have been
  // written.
  auto s = db->query("SELECT COUNT(*) FROM users WHERE role = 'admin' AND status = 'active'");
  s.next();
  EXPECT_EQ(s.i64(0), 1);
}

TEST_F(Admin, ViewingTokensEndWhenTheOperatorReturnsOrSignsOutAndCannotRecordSignals) {
  const auto op = operator_account("return-op");
  const auto target = account("return-target");
  // Asks for a new viewing token with the operator's own token. An answer without a token yields
  // an empty string and does not throw.
  auto view = [&] {
    auto r = client().post("/api/admin/user/impersonate", {{"user_id", target.id}}, op.token);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json.value("token", "");
  };
  const std::string first = view();
  ASSERT_EQ(client().get("/api/account/status", first).status, 200u);

  // The signal look-up reads as the user, but does not record a new signal for them.
  const std::string lookup = "/api/setuphunter/signal-lookup?symbol=CRASH1000&direction=down&trigger_epoch=";
  auto recorded = client().get(lookup + "1900000000", target.token);
  ASSERT_EQ(recorded.status, 200u);
  // 30 seconds after the recorded trigger the look-up still finds the same signal, so the viewing
  // token gets its id without anything new being written.
  auto seen = client().get(lookup + "1900000030", first);
  EXPECT_EQ(seen.status, 200u);
  EXPECT_EQ(seen.json["signal_event_id"], recorded.json["signal_event_id"]);
  // This time is 50,000,000 seconds later, so no recorded signal matches and answering would mean
  // recording one. That is refused although the request is a GET.
  auto refused = client().get(lookup + "1950000000", first);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.error_code(), "viewing_read_only");
  EXPECT_EQ(client().get(lookup + "1950000000", target.token).json["signal_event_id"].is_number(), true)
      << "the user's own look-up still records it";

  // "Return" ends the viewing token on the server.
  ASSERT_EQ(client().post("/api/admin/user/impersonate/end", {{"user_id", target.id}}, op.token).status,
            200u);
  EXPECT_EQ(last_audit(target.id)->action, "user_impersonate_end");
  auto ended = client().get("/api/account/status", first);
  // "viewing_ended" sets this apart from a token that ran out: it was ended on the server while
  // the clock stood still.
  EXPECT_EQ(ended.status, 401u);
  EXPECT_EQ(ended.error_code(), "viewing_ended");

  // Signing out ends the operator's sessions and every viewing token they hold; the user's stays.
  const std::string second = view();
  ASSERT_EQ(client().get("/api/account/status", second).status, 200u);
  ASSERT_EQ(client().post("/api/auth/logout", json::object(), op.token).status, 200u);
  EXPECT_EQ(client().get("/api/account/status", second).error_code(), "viewing_ended");
  // The operator's own token ends with the sign-out, while the user who was being viewed stays
  // signed in.
  EXPECT_EQ(client().get("/api/admin/stats", op.token).status, 401u);
  EXPECT_EQ(client().get("/api/account/status", target.token).status, 200u);
}

TEST_F(Admin, OperatorTokensLastTwelveHoursAndAreRenewedWhileInUse) {
  // The first token was issued to a plain user and must still run out like an operator's, so the
  // shorter life follows the current role and not the one at sign-up.
  const auto op = operator_account("short-lived");  // its token was issued while a user
  const auto user = account("long-lived");
  auto refresh = [&](const std::string& token) {
    auto r = client().post("/api/auth/refresh", json::object(), token);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json.value("token", "");
  };
  const std::string renewed_early = refresh(op.token);
  ASSERT_EQ(client().post("/dev/clock/advance", {{"seconds", 11 * 3600}}).status, 200u);
  // At 11 hours the first token is still within its twelve, although it was already renewed once:
  // renewing does not end the token that it was made from.
  const std::string renewed_late = refresh(op.token);
  ASSERT_EQ(client().post("/dev/clock/advance", {{"seconds", 2 * 3600}}).status, 200u);

  struct Case {
    const char* what;
    std::string token;
    unsigned status;
    const char* code;
  };
  // The clock has moved 13 hours in all. The first token and its early renewal both date from the
  // start and are past twelve hours, while the late renewal is 2 hours old. The plain user's token
  // is 13 hours old as well and still works.
  const Case cases[] = {
      {"the operator's first token, 13 hours old", op.token, 401, "token_expired"},
      {"renewed at the start", renewed_early, 401, "token_expired"},
      {"renewed 2 hours ago", renewed_late, 200, ""},
      {"a user's token of the same age", user.token, 200, ""},
  };
  for (const auto& k : cases) {
    auto r = client().get("/api/account/status", k.token);
    EXPECT_EQ(r.status, k.status) << k.what << " " << r.body;
    EXPECT_EQ(r.error_code(), k.code) << k.what;
  }
  // A viewing token cannot renew itself.
  auto viewing = client().post("/api/admin/user/impersonate", {{"user_id", user.id}}, renewed_late);
  // The viewing token is new and works, so the refusal below is about its kind and not its age.
  // Otherwise renewing could stretch its short life.
  ASSERT_EQ(viewing.status, 200u);
  EXPECT_EQ(client().post("/api/auth/refresh", json::object(), viewing.json["token"]).error_code(),
            "viewing_read_only");
}

}  // namespace

}  // namespace varnel::test
