#pragma once
#include <string>
#include <vector>

#include "config.hpp"
#include "db.hpp"

namespace varnel {

struct SeededPassword {
  std::string email;
  std::string password;
};

// Fills a new database once: settings, documents, the bot catalogue and the three seed accounts.
// Returns the passwords that were generated (not given by flags) so the caller can show them once.
[[nodiscard]] std::vector<SeededPassword> seed_if_new(Connection& c, const Config& cfg, int64_t now);

// Parameter defaults of each strategy key, in the catalogue's order.
[[nodiscard]] std::string default_params_json(const std::string& strategy_type);

}  // namespace varnel
