/*
 * Checks password rules, hashes and verifies passwords, and produces random text, with libsodium
 * doing the hashing and drawing the randomness; sodium_init() has to come before these calls. New
 * hashes use one process-wide work factor. Verification takes its parameters from the stored hash
 * instead, so hashes of either cost keep verifying after the setting changes.
 */
#include "password.hpp"

#include <sodium.h>

#include <array>
#include <atomic>

#include "varnel/common/codec.hpp"

namespace varnel {

std::vector<std::string> broken_password_rules(std::string_view password) {
  bool lower = false, upper = false, digit = false, special = false;
  for (char ch : password) {
    const auto c = static_cast<unsigned char>(ch);
    // Classes are ASCII only and go byte by byte: a space is special, and a UTF-8 "é" is special
    // and adds two to the length.
    if (c >= 'a' && c <= 'z') lower = true;
    else if (c >= 'A' && c <= 'Z') upper = true;
    else if (c >= '0' && c <= '9') digit = true;
    else special = true;
  }
  std::vector<std::string> broken;
  if (password.size() < 8) broken.emplace_back("At least 8 characters");
  if (!lower) broken.emplace_back("A lowercase letter");
  if (!upper) broken.emplace_back("An uppercase letter");
  if (!digit) broken.emplace_back("A number");
  if (!special) broken.emplace_back("A special character");
  return broken;
}

namespace {
std::atomic<HashCost> g_cost{HashCost::interactive};
}

void set_hash_cost(HashCost cost) { g_cost = cost; }

std::expected<std::string, std::string> hash_password(std::string_view password) {
  std::array<char, crypto_pwhash_STRBYTES> out{};
  const bool minimal = g_cost.load() == HashCost::minimal;
  if (crypto_pwhash_str(out.data(), password.data(), password.size(),
                        minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return std::unexpected(std::string("password hashing ran out of memory"));
  // The buffer is zero-padded; copying up to the first NUL leaves the padding out.
  return std::string(out.data());
}

bool verify_password(const std::string& hash, std::string_view password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string random_text(size_t length, std::string_view alphabet) {
  std::string out;
  out.reserve(length);
  // The alphabet must not be empty. randombytes_uniform picks each index without the bias a plain
  // modulo would give.
  for (size_t i = 0; i < length; ++i)
    out.push_back(alphabet[randombytes_uniform(static_cast<uint32_t>(alphabet.size()))]);
  return out;
}

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return common::hex_encode(raw);
}

// Gives 16 characters (6 + 4 + 4 + 2). The alphabets leave out the look-alikes l, I, O, 0 and 1.
std::string generate_password() {
  // Fixed shape guarantees every rule; the random part carries the strength.
  return random_text(6, "abcdefghijkmnopqrstuvwxyz") + random_text(4, "ABCDEFGHJKLMNPQRSTUVWXYZ") +
         random_text(4, "23456789") + random_text(2, "!#%+-=?@");
}

}  // namespace varnel
