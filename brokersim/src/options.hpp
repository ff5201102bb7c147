#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brokersim {

struct options {
  unsigned short port = 0;
  std::optional<std::filesystem::path> data_dir;
  bool control = false;
  int tick_ms = 1000;
  std::uint64_t seed = 0;
  bool seeded = false;       // --seed given: repeatable prices
  int backfill_minutes = 12000;  // generated history before start-up (not a command-line option)
};

// varnel-brokersim --port N [--data DIR] [--control] [--tick-ms MS] [--seed S]
std::expected<options, std::string> parse_options(const std::vector<std::string>& args);

}  // namespace brokersim
