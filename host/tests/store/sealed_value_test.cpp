/*
 * Pins down the sealed format, which is Base64 over a 12-byte nonce, a ciphertext as long as the
 * plaintext and a 16-byte tag. The tests seal values under fixed keys, then open them intact,
 * damaged or under another key. The error text shows which step stopped the opening: Base64,
 * length, cipher or, last, UTF-8.
 */
#include "store/sealed_value.hpp"

#include <gtest/gtest.h>

#include "varnel/common/codec.hpp"
#include "store/secure_store.hpp"

namespace varnel::store {
namespace {

StoreKey key_filled_with(std::uint8_t b) {
    StoreKey key;
    key.fill(b);
    return key;
}

// These bytes are valid Base64 but were never sealed, so opening gets past decoding and fails on
// length or in the cipher.
std::string sealed_of_length(std::size_t n) {
    return common::base64_encode(std::vector<std::uint8_t>(n, 0x11));
}

TEST(SealedValue, RoundTripsTextOfEveryShape) {
    const StoreKey key = key_filled_with(7);
    // Sizes count bytes, not characters: the last text has 4 + 1 + 2 = 7 bytes and seals to 35,
    // the empty one to 28.
    for (const std::string_view plain :
         {std::string_view(""), std::string_view("token"), std::string_view("\xF0\x9F\x98\x80 \xC3\xA9")}) {
        const auto sealed = seal_value(key, plain);
        ASSERT_TRUE(sealed) << sealed.error();
        const auto bytes = common::base64_decode(*sealed);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), nonce_size + plain.size() + tag_size);
        const auto opened = open_sealed_value(key, *sealed);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, plain);
    }
}

TEST(SealedValue, UsesAFreshNonceForEverySeal) {
    const StoreKey key = key_filled_with(7);
    const auto first = seal_value(key, "same");
    const auto second = seal_value(key, "same");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // Sixteen Base64 characters carry exactly 12 bytes, so this compares the nonces alone.
    EXPECT_NE(first->substr(0, 16), second->substr(0, 16));  // the nonce is the first 12 bytes
}

TEST(SealedValue, OpeningFailsWithTheTextOfTheFirstFailedStep) {
    const StoreKey key = key_filled_with(7);
    auto tampered = common::base64_decode(*seal_value(key, "value"));
    // The last byte belongs to the tag, and a single flipped bit there must be enough to fail.
    tampered->back() ^= 1;
    const std::string wrong_key_text = *seal_value(key_filled_with(8), "value");

    // With 11 bytes the nonce is incomplete, which counts as a corrupt entry. From 12 on, the
    // cipher reports the failure, even at 27 where the tag is one byte short; 28 is a full tag
    // over no text.
    const std::pair<std::string, std::string_view> cases[] = {
        {sealed_of_length(0), corrupt_entry_error}, {sealed_of_length(11), corrupt_entry_error},
        {sealed_of_length(12), cipher_auth_error},  {sealed_of_length(27), cipher_auth_error},
        {sealed_of_length(28), cipher_auth_error},  {common::base64_encode(*tampered), cipher_auth_error},
        {wrong_key_text, cipher_auth_error},        {"AAAAAAAAAAAAAAAB=", "invalid Base64 length"},
    };
    for (const auto& [sealed, text] : cases) {
        const auto opened = open_sealed_value(key, sealed);
        ASSERT_FALSE(opened) << sealed;
        EXPECT_EQ(opened.error(), text) << sealed;
    }
}

TEST(SealedValue, RejectsNonCanonicalBase64BeforeTheCipher) {
    const StoreKey key = key_filled_with(7);
    std::string sealed = *seal_value(key, "ab");  // 30 bytes: no padding, so append a broken tail
    // The 30 bytes fill 40 characters, so the tail's Z sits at offset 40 and its faulty h at 41.
    // The total of 44 is still a multiple of four, so the length check passes.
    sealed += "Zh==";
    const auto opened = open_sealed_value(key, sealed);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "invalid Base64 last symbol, offset 41");
}

TEST(SealedValue, RejectsAPlaintextThatIsNotUtf8) {
    const StoreKey key = key_filled_with(7);
    // Sealing takes the bytes as they are; UTF-8 is checked on opening, after the cipher has
    // accepted them. The bad byte follows "ok", hence offset 2.
    const auto sealed = seal_value(key, "ok\xFF");
    ASSERT_TRUE(sealed);
    const auto opened = open_sealed_value(key, *sealed);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "invalid UTF-8 at byte 2");
}

}  // namespace
}  // namespace varnel::store
