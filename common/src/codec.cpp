/*
 * Converts between bytes and text through libsodium and hashes with OpenSSL. The Base64 decoders
 * share one helper that gives a plain yes or no; after a no, a separate function scans the text
 * again to word the error. Those scans rely on the refusal having happened: when they find no bad
 * symbol, length or padding, they blame the last symbol.
 */
#include "varnel/common/codec.hpp"

#include <openssl/sha.h>
#include <cctype>
#include <sodium.h>

namespace varnel::common {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string encode(std::span<const std::uint8_t> bytes, int variant) {
  // The length includes a closing NUL that libsodium writes: three bytes become four symbols, so
  // five characters are reserved.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// True when libsodium decodes all of `text` (it refuses every non-canonical spelling).
bool decode(std::string_view text, int variant, std::vector<std::uint8_t>& out) {
  // An upper bound, cut to the real length below. Seven unpadded symbols reserve 7 / 4 * 3 + 3 = 6
  // bytes and decode to 5.
  out.resize(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at a foreign symbol and can still return 0, so success
  // also requires that the end of the text was reached.
  const bool ok = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                                    variant) == 0 &&
                  end == text.data() + text.size();
  // A refused text leaves the output empty, with no partly decoded bytes.
  out.resize(ok ? length : 0);
  return ok;
}

bool in_alphabet(char c, bool url_safe) {
  const auto u = static_cast<unsigned char>(c);
  // The cast keeps isalnum defined for bytes above 127, and the bound keeps out letters that a
  // locale may add there.
  if (std::isalnum(u) && u < 128) return true;
  return url_safe ? (c == '-' || c == '_') : (c == '+' || c == '/');
}

// Gives the symbol as its byte value, so unprintable input stays readable: "*" at the start gives
// "invalid Base64 symbol 42, offset 0".
std::string symbol_error(std::string_view kind, char c, std::size_t offset) {
  return "invalid " + std::string(kind) + " symbol " +
         std::to_string(static_cast<int>(static_cast<unsigned char>(c))) + ", offset " +
         std::to_string(offset);
}

// Why libsodium refused a padded text, in words that point at the fault. Only runs on refusal.
std::string describe_base64_fault(std::string_view text) {
  if (text.size() % 4 != 0) {
    // A symbol outside the alphabet is the more useful report when there is one.
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] != '=' && !in_alphabet(text[i], false)) return symbol_error("Base64", text[i], i);
    return "invalid Base64 length";
  }
  // At most two closing "=" count as padding; an earlier one is a fault. "A===" has padding 2, so
  // the "=" at offset 1 is reported.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=')
    padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  const std::size_t data_length = text.size() - padding;
  for (std::size_t i = 0; i < data_length; ++i) {
    if (text[i] == '=') return "invalid Base64 padding, offset " + std::to_string(i);
    if (!in_alphabet(text[i], false)) return symbol_error("Base64", text[i], i);
  }
  // Left-over bits of the last symbol are not zero, or two texts would decode to the same bytes.
  return "invalid Base64 last symbol, offset " + std::to_string(data_length == 0 ? 0 : data_length - 1);
}

// An "=" is reported here as a foreign symbol, with value 61.
std::string describe_base64url_fault(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!in_alphabet(text[i], true)) return symbol_error("Base64url", text[i], i);
  // A lone last symbol carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return "invalid Base64url length";
  // Empty text decodes successfully and never gets here, so the subtraction can't wrap. "QR" ends
  // up here: R is 17, whose low four bits are not zero, and offset 1 is reported.
  return "invalid Base64url last symbol, offset " + std::to_string(text.size() - 1);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (!decode(text, sodium_base64_VARIANT_ORIGINAL, out)) return std::unexpected(describe_base64_fault(text));
  return out;
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string base64url_encode(std::string_view bytes) { return base64url_encode(bytes_of(bytes)); }

std::expected<std::string, std::string> base64url_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (!decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING, out))
    return std::unexpected(describe_base64url_fault(text));
  // The string holds raw bytes and may contain NULs.
  return std::string(out.begin(), out.end());
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  // One extra character for the NUL that sodium_bin2hex appends, dropped again below.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

std::string hex_encode(std::string_view bytes) { return hex_encode(bytes_of(bytes)); }

std::expected<std::string, std::string> hex_decode(std::string_view text) {
  // Checked first, so an odd length is reported as such even when the text also has a bad digit.
  if (text.size() % 2 != 0) return std::unexpected(std::string("invalid hex length"));
  std::string out(text.size() / 2, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // As with Base64, a foreign character merely stops the decoding, so the end is compared too.
  // "abzz" stops after one byte and reports offset 2.
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                     nullptr, &length, &end) != 0 ||
      end != text.data() + text.size())
    return std::unexpected("invalid hex digit, offset " + std::to_string(end ? end - text.data() : 0));
  out.resize(length);
  return out;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest out{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
  return out;
}

// The digest array converts to the span overload, giving 64 digits; the temporary lives until the
// call returns.
std::string sha256_hex(std::string_view bytes) { return hex_encode(sha256(bytes)); }

}  // namespace varnel::common
