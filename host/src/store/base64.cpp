/*
 * Converts bytes to padded Base64 text and back. Encoding takes three bytes at a time as four
 * six-bit indexes into the alphabet; decoding looks symbols up in a reverse table built from that
 * alphabet and collects their bits into bytes. The decoder is strict: whitespace, missing padding
 * and misplaced padding are errors.
 */
#include "store/base64.hpp"

#include <array>
#include <string>

namespace varnel::store {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int invalid = -1;

constexpr std::array<int, 256> make_reverse() {
    std::array<int, 256> table{};
    // Zero cannot mark unknown bytes, because it is the value of 'A'.
    table.fill(invalid);
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return table;
}
constexpr auto reverse = make_reverse();

std::string symbol_error(char c, std::size_t offset) {
    // Going through unsigned char prints bytes above 127 as positive numbers.
    return "invalid Base64 symbol " + std::to_string(static_cast<int>(static_cast<unsigned char>(c))) + ", offset " +
           std::to_string(offset);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The bytes 77, 97, 110 split into 19, 22, 5, 46, which gives "TWFu".
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // A single byte 77 gives the indexes 19 and 16, so "TQ==".
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        // A symbol outside the alphabet is the more useful report when there is one.
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] != '=' && reverse[static_cast<unsigned char>(text[i])] == invalid) return std::unexpected(symbol_error(text[i], i));
        return std::unexpected(std::string("invalid Base64 length"));
    }
    std::size_t padding = 0;
    // At most two '=' count as padding. In "A===" the first one stays in the data and is rejected
    // in the loop at offset 1.
    if (!text.empty() && text.back() == '=') padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    const std::size_t data_len = text.size() - padding;

    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_len; ++i) {
        const int v = reverse[static_cast<unsigned char>(text[i])];
        if (v == invalid) {
            if (text[i] == '=') return std::unexpected("invalid Base64 padding, offset " + std::to_string(i));
            return std::unexpected(symbol_error(text[i], i));
        }
        // Old bits may shift out at the top; at most the lowest 12 are still needed.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // For "TQ==", 19 and 16 make acc 1232 with 12 bits: 1232 >> 4 is 77, and the four
        // left-over bits are zero. "TR==" would leave a 1 and be refused below.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // Left-over bits of the last symbol must be zero, or two texts would decode to the same bytes.
    if (bits > 0 && (acc & ((1U << bits) - 1)) != 0)
        return std::unexpected("invalid Base64 last symbol, offset " + std::to_string(data_len - 1));
    return out;
}

}  // namespace varnel::store
