/*
 * Wraps OpenSSL's generator and comparison for the simulator's secrets and ids; the token and
 * stream-id functions draw on random_bytes, so a generator failure reaches their callers as its
 * exception.
 */
#include "crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "varnel/common/codec.hpp"

namespace brokersim {

namespace common = varnel::common;

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> out(count);
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("random source failed");
  }
  return out;
}

std::string random_token(std::size_t bytes) { return common::base64url_encode(random_bytes(bytes)); }

std::string random_stream_id() {
  std::string out = common::hex_encode(random_bytes(16));
  // The offsets are positions in the finished text, so they must be inserted in ascending order.
  for (const std::size_t dash : {8, 13, 18, 23}) out.insert(dash, 1, '-');
  return out;
}

std::string pkce_challenge(std::string_view verifier) {
  return common::base64url_encode(common::sha256(verifier));
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp needs equal lengths, so a length mismatch returns early.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace brokersim
