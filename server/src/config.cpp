/*
 * Turns the command line into a Config, or into one message saying what is wrong with it.
 * Arguments are read from left to right: switches first, then flags with a numeric value, then
 * flags whose value is kept as text. Defaults that depend on what was given, such as the CORS
 * origins and the database from the environment, are filled in after the loop. The remaining
 * functions supply those defaults, the database address, the usage text and a check of the
 * passwords given as flags.
 */
#include "config.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "broker_rest.hpp"
#include "password.hpp"

namespace varnel {

std::vector<std::string> default_cors_origins() {
  return {"http://127.0.0.1:4173", "http://127.0.0.1:1420", "http://localhost:1420", "varnel-app://app"};
}

int default_hash_threads() {
  // May be 0 when the count is unknown, which then gives one thread. With 8 cores the result is 4,
  // with 2 or 3 it is 1.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores >= 4 ? static_cast<int>(cores / 2) : 1;
}

std::vector<std::string> Config::password_flags_problems() const {
  std::vector<std::string> out;
  // Pointers to the optionals, so no password is copied. A flag that was not given is skipped, and
  // the messages name the flag without its value.
  const std::pair<const char*, const std::optional<std::string>*> flags[] = {
      {"--admin-password", &admin_password},
      {"--user-password", &user_password},
      {"--demo-password", &demo_password}};
  for (auto [flag, value] : flags)
    if (*value && !broken_password_rules(**value).empty())
      out.push_back(std::string(flag) + " does not meet the account password rules");
  return out;
}

std::string Config::database_address() const { return database.empty() ? data_dir + "/varnel.db" : database; }

std::string usage() {
  return "usage: varnel-server --port N --data DIR [--dev] [--admin-password P] [--user-password P]\n"
         "                     [--database FILE|postgresql://...] [--jwt-secret-file FILE]\n"
         "                     [--demo-password P] [--cors-origin O]... [--threads N]\n"
         "                     [--hash-threads N] [--hash-queue N] [--dev-fast-hash]\n"
         "                     [--max-connections-per-address N] [--max-large-reads N]\n"
         "                     [--max-large-reads-per-address N] [--user-quota-scale N]\n"
         "                     [--release-version V --release-download-url U --release-url U]\n"
         "                     [--broker-rest URL] [--broker-app-id ID] [--trust-proxy]\n"
         "                     [--smtp-host H] [--smtp-port N] [--smtp-from ADDRESS]\n";
}

// Stops at the first problem and returns its message. A flag given twice keeps its last value,
// except --cors-origin, which adds to a list.
std::expected<Config, std::string> parse_args(int argc, char** argv) {
  Config cfg;
  cfg.hash_threads = default_hash_threads();
  bool have_port = false;
  bool custom_cors = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    // Takes the next argument and moves i past it, so it must be called at most once per flag. The
    // argument is taken as it stands, even if it begins with "--".
    auto value = [&]() -> std::expected<std::string, std::string> {
      if (i + 1 >= argc) return std::unexpected(std::string(flag) + " needs a value");
      return std::string(argv[++i]);
    };
    // Reads the value through value() and accepts it only if all of it is a number from 0 to max.
    // "12x" stops early, "-1" parses but is below 0, and a number too large for an int fails in
    // from_chars.
    auto number = [&](int max) -> std::expected<int, std::string> {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      int n = 0;
      auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      if (ec != std::errc{} || end != v->data() + v->size() || n < 0 || n > max)
        return std::unexpected(std::string(flag) + " needs a number from 0 to " + std::to_string(max));
      return n;
    };
    if (flag == "--dev") {
      cfg.dev = true;
      continue;
    }
    if (flag == "--dev-fast-hash") {
      cfg.dev_fast_hash = true;
      continue;
    }
    if (flag == "--trust-proxy") {
      cfg.trust_proxy = true;
      continue;
    }
    if (flag == "--port") {
      auto n = number(65535);
      if (!n) return std::unexpected(n.error());
      cfg.port = static_cast<uint16_t>(*n);
      // Remembered apart from the port itself, because 0 is a valid choice.
      have_port = true;
      continue;
    }
    if (flag == "--threads") {
      auto n = number(64);
      if (!n) return std::unexpected(n.error());
      // Unlike the hash flags, 0 is not refused here but raised to 1.
      cfg.threads = *n < 1 ? 1 : *n;
      continue;
    }
    if (flag == "--hash-threads" || flag == "--hash-queue") {
      auto n = number(flag == "--hash-threads" ? 64 : 100000);
      if (!n) return std::unexpected(n.error());
      if (*n < 1) return std::unexpected(std::string(flag) + " needs at least 1");
      (flag == "--hash-threads" ? cfg.hash_threads : cfg.hash_queue) = *n;
      continue;
    }
    if (flag == "--max-connections-per-address" || flag == "--max-large-reads" ||
        flag == "--max-large-reads-per-address") {
      auto n = number(100000);
      if (!n) return std::unexpected(n.error());
      // Only the connection cap may be 0; the two caps on large reads need at least 1.
      if (flag == "--max-connections-per-address") cfg.max_connections_per_address = *n;
      else if (*n < 1) return std::unexpected(std::string(flag) + " needs at least 1");
      else (flag == "--max-large-reads" ? cfg.max_large_reads : cfg.max_large_reads_per_address) = *n;
      continue;
    }
    if (flag == "--user-quota-scale") {
      auto n = number(100000);  // the largest quota times this still fits an int
      if (!n) return std::unexpected(n.error());
      if (*n < 1) return std::unexpected(std::string(flag) + " needs at least 1");
      cfg.user_quota_scale = *n;
      continue;
    }
    if (flag == "--smtp-port") {
      auto n = number(65535);
      if (!n) return std::unexpected(n.error());
      cfg.smtp_port = static_cast<uint16_t>(*n);
      continue;
    }
    // From here on every flag takes a value, and it is read before the name is looked up. An
    // unknown flag as the last argument is therefore reported as needing a value.
    auto v = value();
    if (!v) return std::unexpected(v.error());
    if (flag == "--data") cfg.data_dir = *v;
    else if (flag == "--database") cfg.database = *v;
    else if (flag == "--jwt-secret-file") cfg.jwt_secret_file = *v;
    else if (flag == "--admin-password") cfg.admin_password = *v;
    else if (flag == "--user-password") cfg.user_password = *v;
    else if (flag == "--demo-password") cfg.demo_password = *v;
    else if (flag == "--cors-origin") {
      // The first origin given replaces whatever list was there, and later ones add to it. Naming
      // one origin thus drops the defaults, and any that are still wanted must be given as well.
      if (!custom_cors) cfg.cors_origins.clear();
      custom_cors = true;
      cfg.cors_origins.push_back(*v);
    } else if (flag == "--release-version") cfg.release_version = *v;
    else if (flag == "--release-download-url") cfg.release_download_url = *v;
    else if (flag == "--release-url") cfg.release_url = *v;
    else if (flag == "--broker-rest") {
      // Parsed only to report a bad address at this point. The text itself is stored, and App
      // parses it again when it is built.
      if (auto e = parse_broker_url(*v); !e) return std::unexpected("--broker-rest: " + e.error());
      cfg.broker_rest = *v;
    } else if (flag == "--broker-app-id") cfg.broker_app_id = *v;
    else if (flag == "--smtp-host") cfg.smtp_host = *v;
    else if (flag == "--smtp-from") cfg.smtp_from = *v;
    else return std::unexpected("unknown flag " + std::string(flag));
  }
  if (!have_port) return std::unexpected(std::string("--port is required"));
  if (cfg.data_dir.empty()) return std::unexpected(std::string("--data is required"));
  // Cheap hashes would weaken every stored password; only test runs may ask for them.
  if (cfg.dev_fast_hash && !cfg.dev)
    return std::unexpected(std::string("--dev-fast-hash is only allowed together with --dev (test runs)"));
  // Left until after the loop, when it is known that no origin was given.
  if (!custom_cors) cfg.cors_origins = default_cors_origins();
  // The flag wins over the environment, and an empty variable counts as unset. If neither names a
  // database, the field stays empty and database_address() falls back to the file in the data
  // directory.
  if (cfg.database.empty())
    if (const char* env = std::getenv("VARNEL_DATABASE"); env && *env) cfg.database = env;
  return cfg;
}

}  // namespace varnel
