/*
 * Checks the store's Base64 pair from both sides: plain bytes must encode to fixed texts and
 * decode back unchanged, and texts that stray from the canonical form must give an error with a
 * message.
 */
#include "store/base64.hpp"

#include <gtest/gtest.h>

namespace varnel::store {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // Lengths 0 to 6 cover each padding case: "f" needs two pad signs, "fo" one, "foo" none. The
    // bytes fb ff bf split into the 6-bit values 62, 63, 62, 63 and so reach both "+" and "/".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
        const auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded) << encoded << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes_of(plain));
    }
}

TEST(Base64, RejectsEverythingButTheCanonicalForm) {
    // In "Zh==" the h is 33, binary 100001, and its low four bits are left over. A lenient decoder
    // would drop them and read "f", so two texts would stand for one value.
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

TEST(Base64, ErrorTextNamesTheOffendingSymbol) {
    // The symbol is given as its character code, 42 for "*", and the offset counts from zero.
    EXPECT_EQ(base64_decode("Zm9v*A==").error(), "invalid Base64 symbol 42, offset 4");
}

}  // namespace
}  // namespace varnel::store
