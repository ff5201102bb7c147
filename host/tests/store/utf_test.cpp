#include "store/utf.hpp"

#include <gtest/gtest.h>

namespace varnel::store {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Utf, RoundTripsThroughUtf16LittleEndian) {
    const std::pair<std::string_view, Bytes> cases[] = {
        {"", {}},
        {"A", {0x41, 0x00}},
        {"\xC3\xA9", {0xE9, 0x00}},                      // é
        {"\xE2\x82\xAC", {0xAC, 0x20}},                  // €
        {"\xF0\x9F\x98\x80", {0x3D, 0xD8, 0x00, 0xDE}},  // 😀, a surrogate pair
    };
    for (const auto& [text, utf16] : cases) {
        const auto encoded = utf8_to_utf16le(text);
        ASSERT_TRUE(encoded) << encoded.error();
        EXPECT_EQ(*encoded, utf16);
        const auto decoded = utf16le_to_utf8(utf16);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, text);
    }
}

TEST(Utf, RejectsMalformedUtf8) {
    const std::string_view cases[] = {
        "\x80",              // lone continuation byte
        "\xC3",              // truncated sequence
        "\xC0\xAF",          // overlong '/'
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xFF",
    };
    for (const auto text : cases) {
        EXPECT_FALSE(validate_utf8(text));
        EXPECT_FALSE(utf8_to_utf16le(text));
    }
    EXPECT_EQ(validate_utf8("ok\xC3").error(), "invalid UTF-8 at byte 2");
}

TEST(Utf, RejectsMalformedUtf16) {
    const Bytes cases[] = {
        {0x41},                    // odd length
        {0x3D, 0xD8},              // high surrogate at the end
        {0x00, 0xDE, 0x41, 0x00},  // low surrogate first
        {0x3D, 0xD8, 0x41, 0x00},  // high surrogate without its low half
    };
    for (const auto& bytes : cases) EXPECT_FALSE(utf16le_to_utf8(bytes));
}

}  // namespace
}  // namespace varnel::store
