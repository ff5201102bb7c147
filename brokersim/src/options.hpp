#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brokersim {

// OAuth clients the broker knows, each with the redirect addresses registered for it.
using ClientTable = std::map<std::string, std::vector<std::string>>;

// The local profile's application: its client id and the Varnel server's relay page.
ClientTable default_clients();

struct Options {
  unsigned short port = 0;
  std::optional<std::filesystem::path> data_dir;
  bool control = false;
  int tick_ms = 1000;
  std::uint64_t seed = 0;
  bool seeded = false;           // --seed given: repeatable prices
  int backfill_minutes = 12000;  // generated history before start-up (not a command-line option)
  ClientTable clients = default_clients();
};

// varnel-brokersim --port N [--data DIR] [--control] [--tick-ms MS] [--seed S]
//                  [--oauth-client CLIENT_ID=REDIRECT_URI]...
std::expected<Options, std::string> parse_options(const std::vector<std::string>& args);

}  // namespace brokersim
