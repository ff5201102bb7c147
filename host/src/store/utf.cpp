/*
 * Checks UTF-8 and converts it to and from UTF-16 little-endian. One strict decoder serves both
 * validation and the way to UTF-16, so the two accept the same texts and report the same byte
 * offsets; the way back checks surrogate pairs itself. Nothing is replaced or skipped: the first
 * bad sequence ends the call with an error.
 */
#include "store/utf.hpp"

#include <string>

namespace varnel::store {
namespace {

// Decodes one code point starting at text[i]; on success advances i past it.
std::expected<char32_t, std::string> next_code_point(std::string_view text, std::size_t& i) {
    // Since i moves only on success, the offset reported is the start of the bad sequence. The
    // caller must pass i below text.size().
    const auto fail = [&] { return std::unexpected("invalid UTF-8 at byte " + std::to_string(i)); };
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        // The lead byte gives the length, its own payload bits and the smallest value that needs
        // this length. For C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return fail();
    }
    if (text.size() - i < len) return fail();
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return fail();
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 decodes to 0, below its min of 0x80, and is refused as overlong; ED A0 80 gives the
    // surrogate 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail();
    i += len;
    return cp;
}

}  // namespace

std::expected<void, std::string> validate_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (auto cp = next_code_point(text, i); !cp) return std::unexpected(cp.error());
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> utf8_to_utf16le(std::string_view text) {
    std::vector<std::uint8_t> out;
    // Two bytes out for each byte in is the most that can be needed, reached by ASCII.
    out.reserve(text.size() * 2);
    const auto put = [&out](char32_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
    };
    for (std::size_t i = 0; i < text.size();) {
        auto cp = next_code_point(text, i);
        if (!cp) return std::unexpected(cp.error());
        if (*cp >= 0x10000) {
            // U+1F600 leaves v = 0xF600, so the units are 0xD83D and 0xDE00, stored as 3D D8 00
            // DE.
            const char32_t v = *cp - 0x10000;
            put(0xD800 + (v >> 10));
            put(0xDC00 + (v & 0x3FF));
        } else {
            put(*cp);
        }
    }
    return out;
}

std::expected<std::string, std::string> utf16le_to_utf8(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 2 != 0) return std::unexpected(std::string("invalid UTF-16: odd number of bytes"));
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    const auto unit_at = [&](std::size_t k) {
        return static_cast<char32_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    };
    for (std::size_t k = 0; k < units; ++k) {
        char32_t cp = unit_at(k);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // The bound is tested first, so unit_at() does not read past the end when a high
            // surrogate comes last.
            if (k + 1 >= units || unit_at(k + 1) < 0xDC00 || unit_at(k + 1) > 0xDFFF)
                return std::unexpected("invalid UTF-16: unpaired surrogate at unit " + std::to_string(k));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit_at(k + 1) - 0xDC00);
            ++k;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::unexpected("invalid UTF-16: unpaired surrogate at unit " + std::to_string(k));
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // For 0x20AC the three bytes are E2 82 AC.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace varnel::store
