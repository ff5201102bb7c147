// The real binary: its command line, the listening line, persistence and a clean exit on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_client.hpp"
#include "varnel/common/testing/child_process.hpp"

namespace brokersim::testing {
namespace {

// The simulator binary with these arguments; its exit code (not the raw status) is what counts.
class ChildSim {
 public:
  explicit ChildSim(std::vector<std::string> args) : m_process(with_binary(std::move(args))) {}
  std::string first_line() { return m_process.first_line(); }
  int terminate() { return varnel::common::testing::exit_code_of(m_process.terminate()); }
  int wait_exit() { return varnel::common::testing::exit_code_of(m_process.wait_exit()); }

 private:
  static std::vector<std::string> with_binary(std::vector<std::string> args) {
    // The binary's path goes first so that the list forms a full command line; BROKERSIM_BINARY
    // has to be defined when this is compiled.
    args.insert(args.begin(), BROKERSIM_BINARY);
    return args;
  }
  varnel::common::testing::ChildProcess m_process;
};

// Reads the port that follows the fixed prefix. std::stoi stops at the newline, so a line ending
// in ":40123\n" gives 40123. The checks don't stop the function, and a line shorter than the
// prefix makes substr throw, which fails the calling test.
unsigned short port_of(const std::string& line) {
  const std::string prefix = "varnel-brokersim listening on 127.0.0.1:";
  EXPECT_TRUE(line.starts_with(prefix)) << line;
  EXPECT_TRUE(line.ends_with("\n"));
  return static_cast<unsigned short>(std::stoi(line.substr(prefix.size())));
}

TEST(Process, PrintsOneListeningLineKeepsBalancesAcrossRestartsAndExitsCleanly) {
  // The process id keeps test runs going on at the same time in separate directories, and the
  // removal clears what an earlier process with the same id may have left.
  const auto dir = std::filesystem::temp_directory_path() / ("brokersim-test-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  // Port 0 lets the system pick a free port, which is why each run has to read it from the
  // listening line. Both runs use this same list and so the same data directory.
  const std::vector<std::string> args = {"--port",
                                         "0",
                                         "--data",
                                         dir.string(),
                                         "--control",
                                         "--tick-ms",
                                         "20",
                                         "--seed",
                                         "5",
                                         "--oauth-client",
                                         test_client_id + "=" + test_redirect};
  std::string refresh_token;
  {
    ChildSim sim(args);
    const unsigned short port = port_of(sim.first_line());
    const json tokens = sign_in(port);
    // Kept outside the block because the file check and the second run both need it.
    refresh_token = tokens["refresh_token"];
    auto ws = open_account_socket(port, tokens["access_token"], "VRTC200001");
    const json p = ws->call({{"proposal", 1},
                             {"contract_type", "MULTUP"},
                             {"underlying_symbol", "BOOM500"},
                             {"amount", 25},
                             {"basis", "stake"},
                             {"currency", "USD"},
                             {"multiplier", 100}});
    // The purchase refers to the proposal by its id, so the proposal has to be answered first on
    // the same socket.
    const json bought = ws->call({{"buy", p["proposal"]["id"]}, {"price", 25}});
    // The demo account starts at 10000, and the stake of 25 leaves 9975; the second run must find
    // the same balance.
    ASSERT_EQ(bought["buy"]["balance_after"], 9975.0) << bought;
    // The state file is read only after the process has exited, so no write can still be under
    // way.
    EXPECT_EQ(sim.terminate(), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "state.json"));
  {
    std::ifstream in(dir / "state.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(refresh_token), std::string::npos);  // tokens are stored only as hashes
  }
  {
    ChildSim sim(args);
    const unsigned short port = port_of(sim.first_line());
    const json state = control_state(port);
    // The demo account is second in the list, after the real one, so index 1 depends on that
    // order.
    EXPECT_EQ(state["accounts"][1]["loginid"], "VRTC200001");
    EXPECT_EQ(state["accounts"][1]["balance"], 9975.0);
    EXPECT_EQ(state["accounts"][1]["open_contracts"], 1);
    // Tokens issued before the restart still work.
    const auto renewed =
        http_call(port, "POST", "/oauth2/token",
                  "grant_type=refresh_token&client_id=varnel-test&refresh_token=" + refresh_token,
                  {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(sim.terminate(), 0);
  }
  std::filesystem::remove_all(dir);
}

TEST(Process, RefusesBadCommandLinesAndUnreadableState) {
  // Each row breaks one thing, such as a missing value, a port above 65535, a zero tick interval
  // or a client without an id, and must end with exit code 2 before the listening line is printed.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--port"},
                                             {"--port", "70000"},
                                             {"--port", "0", "--tick-ms", "0"},
                                             {"--port", "0", "--bogus"},
                                             {"--port", "0", "--oauth-client", "no-redirect"},
                                             {"--port", "0", "--oauth-client", "=http://127.0.0.1:9/cb"},
                                             {"--port", "0", "--oauth-client"}}) {
    ChildSim sim(args);
    EXPECT_EQ(sim.first_line(), "");
    EXPECT_EQ(sim.wait_exit(), 2);
  }
  const auto dir = std::filesystem::temp_directory_path() / ("brokersim-bad-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The JSON stops after a key, so it can't be parsed. The temporary stream is destroyed at the
  // end of this statement, which closes the file before the simulator starts.
  std::ofstream(dir / "state.json") << "{\"version\":1,\"accounts\":";
  ChildSim sim({"--port", "0", "--data", dir.string()});
  EXPECT_EQ(sim.first_line(), "");
  // Unreadable state gives 1, which sets it apart from the 2 of a bad command line.
  EXPECT_EQ(sim.wait_exit(), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brokersim::testing
