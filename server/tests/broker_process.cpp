/*
 * Runs the broker simulator as a child process and talks to it over HTTP on the loopback
 * interface. The constructor starts it on a port chosen by the system and keeps the process id and
 * port; the destructor stops it. Access tokens are obtained in two requests, an approval that
 * yields a code and an exchange of that code. Check available() before constructing, because a
 * build without the simulator throws. The closed-port helper at the end needs no simulator.
 */
#include "broker_process.hpp"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "http_client.hpp"
#include "server_process.hpp"
#include "varnel/common/codec.hpp"
#include "varnel/common/query.hpp"

namespace varnel::test {

namespace {

// Builds a form body such as "scope=trade&state=test-state". Only values are encoded, so keys must
// be plain names.
std::string form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) out += (out.empty() ? "" : "&") + k + "=" + common::url_encode(v);
  return out;
}

}  // namespace

bool BrokerProcess::available() {
#ifdef VARNEL_BROKERSIM_BINARY
  // The path is fixed at build time, but the file is looked up at run time, so a binary that was
  // never built or has been removed also gives false.
  return std::filesystem::exists(VARNEL_BROKERSIM_BINARY);
#else
  return false;
#endif
}

BrokerProcess::BrokerProcess() {
#ifdef VARNEL_BROKERSIM_BINARY
  std::vector<std::string> args = {VARNEL_BROKERSIM_BINARY, "--port", "0", "--control"};
#else
  // Declared only so that the code after the #endif compiles in this branch; the throw keeps it
  // from running.
  std::vector<std::string> args;
  throw std::runtime_error("the broker simulator is not part of this build");
#endif
  const auto started = start_listening(std::move(args), "broker simulator");
  m_pid = started.pid;
  m_port = started.port;
}

BrokerProcess::~BrokerProcess() { common::testing::stop_process(m_pid); }

std::string BrokerProcess::access_token(const std::string& login) const {
  // PKCE requires 43 to 128 characters; this has 48. The approval sends only its hash, the token
  // request the text itself.
  const std::string verifier = "varnel-test-verifier-0123456789-abcdefghijklmnop";
  const std::string client_id = "vrnl7Qd2xK9mTa4Lp0Zc3";
  // The address the simulator registers for the local profile's client by default.
  const std::string redirect = "http://127.0.0.1:8790/deriv-callback";
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", "application/x-www-form-urlencoded"}};
  Client broker(m_port);
  auto approved = broker.request("POST", "/oauth2/auth/approve",
                                 form({{"response_type", "code"},
                                       {"client_id", client_id},
                                       {"redirect_uri", redirect},
                                       {"scope", "trade"},
                                       {"state", "test-state"},
                                       {"code_challenge", common::base64url_encode(common::sha256(verifier))},
                                       {"code_challenge_method", "S256"},
                                       {"login", login}}),
                                 "", headers);
  // A missing key gives an empty string, so a refused login ends in the exception below, which
  // carries the broker's answer. The match refers into this string, which must therefore outlive
  // it.
  const std::string location = approved.json.value("redirect_to", "");
  std::smatch m;
  if (!std::regex_search(location, m, std::regex("[?&]code=([^&]+)")))
    throw std::runtime_error("no code from the broker: " + approved.body);
  // The code is decoded first because form() encodes it again; otherwise a "%2F" would arrive as
  // "%252F".
  auto tokens = broker.request("POST", "/oauth2/token",
                               form({{"grant_type", "authorization_code"},
                                     {"client_id", client_id},
                                     {"code", common::url_decode(m[1].str())},
                                     {"redirect_uri", redirect},
                                     {"code_verifier", verifier}}),
                               "", headers);
  const std::string token = tokens.json.value("access_token", "");
  if (token.empty()) throw std::runtime_error("no access token from the broker: " + tokens.body);
  return token;
}

void BrokerProcess::control(const std::string& path, const std::string& json_body) const {
  auto r = Client(m_port).request("POST", path, json_body, "", {{"Content-Type", "application/json"}});
  // Throws on anything but 200, so a failed setup step stops the test at once.
  if (r.status != 200)
    throw std::runtime_error(path + " answered " + std::to_string(r.status) + ": " + r.body);
}

unsigned short closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // Without a bound socket the port would read as 0, which is no closed port at all.
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  // Closed before the throw, so the descriptor is released on both paths.
  if (fd >= 0) ::close(fd);
  if (!bound) throw std::runtime_error("closed_port: cannot bind a loopback socket");
  return ntohs(addr.sin_port);
}

}  // namespace varnel::test
