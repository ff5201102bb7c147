// The real binary: its command line, the listening line, persistence and a clean exit on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_client.hpp"

namespace brokersim::testing {
namespace {

class child_sim {
 public:
  explicit child_sim(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(BROKERSIM_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(BROKERSIM_BINARY, argv.data());
      _exit(127);
    }
    close(out[1]);
    m_out = fdopen(out[0], "r");
  }
  ~child_sim() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out) fclose(m_out);
  }
  // The first line on standard output (the read ends with the line or with the child's exit).
  std::string first_line() {
    char buf[256] = {};
    if (!fgets(buf, sizeof buf, m_out)) return "";
    return buf;
  }
  int terminate() {
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int wait_exit() {
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  FILE* m_out = nullptr;
};

unsigned short port_of(const std::string& line) {
  const std::string prefix = "varnel-brokersim listening on 127.0.0.1:";
  EXPECT_TRUE(line.starts_with(prefix)) << line;
  EXPECT_TRUE(line.ends_with("\n"));
  return static_cast<unsigned short>(std::stoi(line.substr(prefix.size())));
}

TEST(Process, PrintsOneListeningLineKeepsBalancesAcrossRestartsAndExitsCleanly) {
  const auto dir = std::filesystem::temp_directory_path() / ("brokersim-test-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  const std::vector<std::string> args = {"--port", "0", "--data", dir.string(), "--control", "--tick-ms", "20",
                                         "--seed", "5", "--oauth-client", test_client_id + "=" + test_redirect};
  std::string refresh_token;
  {
    child_sim sim(args);
    const unsigned short port = port_of(sim.first_line());
    const json tokens = sign_in(port);
    refresh_token = tokens["refresh_token"];
    auto ws = open_account_socket(port, tokens["access_token"], "VRTC200001");
    const json p = ws->call({{"proposal", 1}, {"contract_type", "MULTUP"}, {"underlying_symbol", "BOOM500"},
                             {"amount", 25}, {"basis", "stake"}, {"currency", "USD"}, {"multiplier", 100}});
    const json bought = ws->call({{"buy", p["proposal"]["id"]}, {"price", 25}});
    ASSERT_EQ(bought["buy"]["balance_after"], 9975.0) << bought;
    EXPECT_EQ(sim.terminate(), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "state.json"));
  {
    std::ifstream in(dir / "state.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(refresh_token), std::string::npos);  // tokens are stored only as hashes
  }
  {
    child_sim sim(args);
    const unsigned short port = port_of(sim.first_line());
    const json state = control_state(port);
    EXPECT_EQ(state["accounts"][1]["loginid"], "VRTC200001");
    EXPECT_EQ(state["accounts"][1]["balance"], 9975.0);
    EXPECT_EQ(state["accounts"][1]["open_contracts"], 1);
    // Tokens issued before the restart still work.
    const auto renewed = http_call(port, "POST", "/oauth2/token",
                                   "grant_type=refresh_token&client_id=varnel-test&refresh_token=" + refresh_token,
                                   {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(sim.terminate(), 0);
  }
  std::filesystem::remove_all(dir);
}

TEST(Process, RefusesBadCommandLinesAndUnreadableState) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {"--port"},
           {"--port", "70000"},
           {"--port", "0", "--tick-ms", "0"},
           {"--port", "0", "--bogus"},
           {"--port", "0", "--oauth-client", "no-redirect"},
           {"--port", "0", "--oauth-client", "=http://127.0.0.1:9/cb"},
           {"--port", "0", "--oauth-client"}}) {
    child_sim sim(args);
    EXPECT_EQ(sim.first_line(), "");
    EXPECT_EQ(sim.wait_exit(), 2);
  }
  const auto dir = std::filesystem::temp_directory_path() / ("brokersim-bad-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "state.json") << "{\"version\":1,\"accounts\":";
  child_sim sim({"--port", "0", "--data", dir.string()});
  EXPECT_EQ(sim.first_line(), "");
  EXPECT_EQ(sim.wait_exit(), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brokersim::testing
