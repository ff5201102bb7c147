#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// Command-line settings of one server run.
struct Config {
  uint16_t port = 0;
  std::string data_dir;
  // Where the data lives: a SQLite file or a postgresql:// address that several instances share.
  // Empty: varnel.db in data_dir. VARNEL_DATABASE in the environment stands in for the flag.
  std::string database;
  // A file holding the token signing secret, the same for every instance. Without it the secret
  // comes from VARNEL_JWT_SECRET, else from jwt_secret in data_dir (created on first start).
  std::string jwt_secret_file;
  bool dev = false;
  bool dev_fast_hash = false;  // cheap password hashes for test runs; needs --dev
  std::optional<std::string> admin_password;
  std::optional<std::string> user_password;
  std::optional<std::string> demo_password;
  std::vector<std::string> cors_origins;
  std::string release_version;
  std::string release_download_url;
  std::string release_url;
  int threads = 2;
  int hash_threads = 1;  // password hashing pool; see default_hash_threads()
  int hash_queue = 32;   // hashing jobs that may wait; more answer 503
  // Open connections one client address may hold (more are closed unread; 0: no cap). Not applied
  // behind a trusted proxy, whose own address every connection has.
  int max_connections_per_address = 64;
  // Bodies above the small limit read at once, in all and per client address; more answer 503.
  int max_large_reads = 16;
  int max_large_reads_per_address = 2;
  // Multiplies every per-user quota (user_quotas.cpp), for clients that legitimately call more.
  int user_quota_scale = 1;
  // The broker's REST API, asked to confirm the accounts of a broker link, and the application
  // id sent to it. The defaults are the local profile's simulator and the app's client id.
  std::string broker_rest = "http://127.0.0.1:8791";
  std::string broker_app_id = "vrnl7Qd2xK9mTa4Lp0Zc3";
  // A proxy in front adds the caller's address to X-Forwarded-For; only then is that header read.
  bool trust_proxy = false;
  // The SMTP relay for the operator's test e-mail; no host: e-mail is not configured.
  std::string smtp_host;
  uint16_t smtp_port = 25;
  std::string smtp_from = "no-reply@varnel.local";

  // The database address in effect.
  [[nodiscard]] std::string database_address() const;

  // Seed passwords given by flags that break the account password rules (they are still used).
  [[nodiscard]] std::vector<std::string> password_flags_problems() const;
};

[[nodiscard]] std::vector<std::string> default_cors_origins();
// Half the processor cores (at least one), so that hashing never takes every core from requests.
[[nodiscard]] int default_hash_threads();

// Parses argv; the error names the offending flag.
[[nodiscard]] std::expected<Config, std::string> parse_args(int argc, char** argv);

[[nodiscard]] std::string usage();

}  // namespace varnel
