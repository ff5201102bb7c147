#include "app/url.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace varnel::app {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    const char l = lower(c);
    if (l >= 'a' && l <= 'f') return l - 'a' + 10;
    return -1;
}

// Percent escapes decoded; a malformed escape (not two hex digits) is nothing.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// The code points of UTF-8 text, or nothing when it is not valid UTF-8 (overlong forms and
// surrogates included).
std::optional<std::u32string> decode_utf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto first = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t cp = 0;
        if (first < 0x80) {
            length = 1;
            cp = first;
        } else if (first >= 0xC2 && first <= 0xDF) {
            length = 2;
            cp = first & 0x1F;
        } else if (first >= 0xE0 && first <= 0xEF) {
            length = 3;
            cp = first & 0x0F;
        } else if (first >= 0xF0 && first <= 0xF4) {
            length = 4;
            cp = first & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (next & 0x3F);
        }
        constexpr std::array<char32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[static_cast<std::size_t>(length)] || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        out.push_back(cp);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// Characters that show nothing, or change how the text around them is shown: format and bidi
// controls, invisible fillers and joiners, variation selectors, tags, C1 controls and the spaces
// other than the plain one. Any of them can make an address read as another.
bool is_invisible_or_format(char32_t cp) {
    struct Range {
        char32_t first, last;
    };
    static constexpr std::array<Range, 27> ranges{{
        {0x0080, 0x00A0},    // C1 controls, no-break space
        {0x00AD, 0x00AD},    // soft hyphen
        {0x034F, 0x034F},    // combining grapheme joiner
        {0x061C, 0x061C},    // Arabic letter mark
        {0x115F, 0x1160},    // Hangul fillers
        {0x1680, 0x1680},    // Ogham space mark
        {0x17B4, 0x17B5},    // Khmer inherent vowels
        {0x180B, 0x180F},    // Mongolian variation selectors and vowel separator
        {0x2000, 0x200F},    // spaces, zero-width characters, LRM, RLM
        {0x2028, 0x202F},    // line and paragraph separators, bidi embeddings and overrides
        {0x205F, 0x206F},    // word joiner, invisible operators, bidi isolates
        {0x2800, 0x2800},    // blank Braille pattern
        {0x3000, 0x3000},    // ideographic space
        {0x3164, 0x3164},    // Hangul filler
        {0xFE00, 0xFE0F},    // variation selectors
        {0xFEFF, 0xFEFF},    // byte order mark, zero-width no-break space
        {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
        {0xFFF0, 0xFFFB},    // interlinear annotation and reserved specials
        {0x110BD, 0x110BD},  // Kaithi number sign
        {0x110CD, 0x110CD},  // Kaithi number sign above
        {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
        {0x1BCA0, 0x1BCA3},  // shorthand format controls
        {0x1D173, 0x1D17A},  // musical symbol format controls
        {0xE0000, 0xE007F},  // tags
        {0xE0100, 0xE01EF},  // variation selectors supplement
        {0x0600, 0x0605},    // Arabic number signs
        {0x06DD, 0x06DD},    // Arabic end of ayah
    }};
    for (const auto& r : ranges)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

constexpr std::string_view invisible_text =
    "refused to open URL: the address contains invisible or direction-changing characters";

// Refuses text that is not UTF-8 or holds a character that hides or reorders what is shown.
std::expected<void, std::string> check_visible(std::string_view text) {
    const auto code_points = decode_utf8(text);
    if (!code_points) return std::unexpected("refused to open URL: the address is not valid UTF-8");
    for (const char32_t cp : *code_points)
        if (is_invisible_or_format(cp)) return std::unexpected(std::string(invisible_text));
    return {};
}

// The host of a web address as a browser reads it: escapes decoded, then free of invisible
// characters and of the characters no domain name may hold.
std::expected<void, std::string> check_host(std::string_view host) {
    const auto decoded = percent_decode(host);
    if (!decoded) return std::unexpected("refused to open URL: the host has a malformed percent escape");
    if (auto visible = check_visible(*decoded); !visible) return visible;
    constexpr std::string_view forbidden = "#%/:<>?@[\\]^|";
    for (const char c : *decoded) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || forbidden.find(c) != std::string_view::npos)
            return std::unexpected("refused to open URL: the host contains characters no host name may hold");
    }
    return {};
}

// Mail clients act on some header fields of a mailto address (attach= makes some attach a local
// file); only these three are passed on.
std::expected<void, std::string> check_mail_fields(std::string_view query) {
    constexpr std::string_view refusal =
        "refused to open URL: a mail address may carry only subject, cc and body";
    while (!query.empty()) {
        const auto end = query.find('&');
        const auto field = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
        if (field.empty()) continue;
        auto name = percent_decode(field.substr(0, field.find('=')));
        if (!name) return std::unexpected(std::string(refusal));
        for (char& c : *name) c = lower(c);
        if (*name != "subject" && *name != "cc" && *name != "body")
            return std::unexpected(std::string(refusal));
    }
    return {};
}

}  // namespace

std::expected<ParsedUrl, std::string> parse_absolute_url(std::string_view text) {
    if (text.empty()) return std::unexpected("empty URL");
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return std::unexpected("URL contains spaces or control characters");
    }
    if (text.find('\\') != std::string_view::npos) return std::unexpected("URL contains a backslash");

    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::unexpected("not an absolute URL");
    const auto scheme = text.substr(0, colon);
    if (!is_alpha(scheme.front())) return std::unexpected("not an absolute URL");
    for (char c : scheme) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return std::unexpected("not an absolute URL");
    }
    // A one-letter "scheme" is a Windows drive letter ("C:/Users/..."), i.e. a file path.
    if (scheme.size() == 1) return std::unexpected("a file path is not a URL");

    ParsedUrl url;
    url.scheme.reserve(scheme.size());
    for (char c : scheme) url.scheme.push_back(lower(c));

    auto rest = text.substr(colon + 1);
    if (rest.starts_with("//")) {
        url.has_authority = true;
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        url.authority = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    } else if (rest.empty()) {
        return std::unexpected("URL has nothing after its scheme");
    }
    url.rest = std::string(rest);
    return url;
}

std::expected<ParsedUrl, std::string> check_external_url(std::string_view text) {
    auto url = parse_absolute_url(text);
    if (!url) return std::unexpected("refused to open URL: " + url.error());
    if (auto visible = check_visible(text); !visible) return std::unexpected(visible.error());
    if (url->scheme == "http" || url->scheme == "https") {
        if (!url->has_authority) return std::unexpected("refused to open URL: a web address needs a host");
        // "https://trusted.example@evil.example/" opens evil.example: no user names at all.
        if (url->authority.find('@') != std::string::npos)
            return std::unexpected("refused to open URL: a web address must not carry a user name");
        std::string_view host = url->authority;
        if (host.starts_with('[')) {
            // An IPv6 literal, then an optional port.
            const auto close = host.find(']');
            if (close == std::string_view::npos)
                return std::unexpected("refused to open URL: malformed IPv6 host");
            host = host.substr(0, close + 1);
        } else {
            host = host.substr(0, host.find(':'));
            if (auto checked = check_host(host); !checked) return std::unexpected(checked.error());
        }
        if (host.empty()) return std::unexpected("refused to open URL: a web address needs a host");
        return url;
    }
    if (url->scheme == "mailto" || url->scheme == "tel") {
        if (url->has_authority)
            return std::unexpected("refused to open URL: malformed " + url->scheme + " address");
        // The address part is decoded by the handler, so hidden characters count there too.
        const auto query = url->rest.find('?');
        if (auto checked =
                check_visible(percent_decode(std::string_view(url->rest).substr(0, query)).value_or(""));
            !checked)
            return std::unexpected(checked.error());
        if (url->scheme == "mailto" && query != std::string::npos) {
            if (auto fields = check_mail_fields(std::string_view(url->rest).substr(query + 1)); !fields)
                return std::unexpected(fields.error());
        }
        return url;
    }
    return std::unexpected("refused to open URL: only http, https, mailto and tel addresses are opened");
}

}  // namespace varnel::app
