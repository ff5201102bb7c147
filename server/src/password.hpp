#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The account password rules the sign-up screens show; the server enforces the same list.
// Returns the labels of the rules that do not hold (empty when the password is acceptable).
[[nodiscard]] std::vector<std::string> broken_password_rules(std::string_view password);

// Argon2id hash in libsodium's self-describing text form.
// Work factor of new hashes. `minimal` exists only for test runs (--dev-fast-hash with --dev).
enum class HashCost { interactive, minimal };
void set_hash_cost(HashCost cost);
[[nodiscard]] std::expected<std::string, std::string> hash_password(std::string_view password);
[[nodiscard]] bool verify_password(const std::string& hash, std::string_view password);

// Random text from the given alphabet, using the system's secure random source.
[[nodiscard]] std::string random_text(size_t length, std::string_view alphabet);
// `bytes` random bytes as lower-case hex.
[[nodiscard]] std::string random_hex(size_t bytes);
// A password that satisfies every rule, for seeded accounts.
[[nodiscard]] std::string generate_password();

}  // namespace varnel
