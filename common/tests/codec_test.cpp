/*
 * Checks the Base64, Base64url, hex and SHA-256 functions against known values and malformed
 * input. The decoders are tested for strictness as much as for correct output: one byte sequence
 * must have one accepted Base64 spelling, so that two different texts can never decode to the same
 * bytes. Tables pair each input with its expected result or with the reason it must fail, which is
 * printed when a check does not hold.
 */
#include "varnel/common/codec.hpp"

#include <gtest/gtest.h>

namespace varnel::common {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  // The last case holds the six-bit values 62, 63, 62, 63, the two symbols in which the standard
  // and URL alphabets differ.
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
    const auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes_of(plain));
  }
}

// One byte fills the first symbol and two bits of the second, leaving four bits that must be zero.
// In Zg== the g is 32, binary 100000; in Zh== the h is 33, binary 100001, so it is refused.
TEST(Base64, RejectsEverythingButTheCanonicalForm) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zg", "missing padding"},
      {"Zg=", "short padding"},
      {"Zh==", "non-zero bits in the last symbol"},
      {"Zm9=", "non-zero bits before single padding"},
      {"Zg===", "too much padding"},
      {"Z===", "padding where data belongs"},
      {"Zg==Zg==", "padding in the middle"},
      {"Zm9v\n", "line break"},
      {"Zm 9v", "space"},
      {"Zm-v", "URL-safe alphabet"},
      {"Zm9v_w==", "URL-safe alphabet with padding"},
  };
  for (const auto& [text, why] : cases) {
    const auto decoded = base64_decode(text);
    ASSERT_FALSE(decoded) << why;
    EXPECT_FALSE(decoded.error().empty()) << why;
  }
}

// Offsets count from zero in the input: in "Zm9v*A==" the symbol at 4 is *, reported by its
// character code 42.
TEST(Base64, ErrorTextNamesWhatIsWrongAndWhere) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zm9v*A==", "invalid Base64 symbol 42, offset 4"},
      {"AAAAAAAAAAAAAAAB=", "invalid Base64 length"},
      {"Zh==", "invalid Base64 last symbol, offset 1"},
      {"Z===", "invalid Base64 padding, offset 1"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(base64_decode(text).error(), error) << text;
}

TEST(Base64url, RoundTripsEveryLengthWithoutPadding) {
  std::string bytes;
  // Lengths 0 to 69 pass through each remainder of division by three, and so through each shape of
  // the last group.
  for (int n = 0; n < 70; ++n) {
    const auto encoded = base64url_encode(bytes);
    EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos) << encoded;
    const auto decoded = base64url_decode(encoded);
    ASSERT_TRUE(decoded) << encoded << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes);
    // Appended after the checks, so the first pass tests empty input. The values wrap around a
    // byte: 250, then 287 - 256 = 31.
    bytes.push_back(static_cast<char>(n * 37 + 250));
  }
  EXPECT_EQ(base64url_encode(std::string_view("\xfb\xff\xbf")), "-_-_");
}

// One symbol carries six bits, too few for a byte, so "Z" must fail even though its symbol is
// valid.
TEST(Base64url, RejectsForeignSymbolsPaddingAndNonCanonicalTails) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zg==", "padding"},
      {"Zm+v", "standard alphabet"},
      {"Z", "a lone symbol carries no whole byte"},
      {"Zh", "non-zero bits in the last symbol"},
      {"@@@", "not Base64 at all"},
      {"Zm9v.", "a JWT separator"},
  };
  for (const auto& [text, why] : cases) EXPECT_FALSE(base64url_decode(text)) << why;
}

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  // The length is given because the data starts with a zero byte, where a plain C string would
  // end.
  EXPECT_EQ(hex_encode(std::string_view("\x00\x7f\xab\xff", 4)), "007fabff");
  EXPECT_EQ(hex_decode("007FabFF").value(), std::string("\x00\x7f\xab\xff", 4));
  // These fail for an odd length, a symbol that is no hex digit, or both.
  for (const std::string_view bad : {"0", "0g", "00 ", "zz"}) EXPECT_FALSE(hex_decode(bad)) << bad;
}

TEST(Sha256, MatchesTheStandardVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // PKCE S256 (RFC 7636, appendix B).
  EXPECT_EQ(base64url_encode(sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

}  // namespace
}  // namespace varnel::common
