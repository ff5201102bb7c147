#include "app/url.hpp"


namespace varnel::app {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
    if (url->scheme == "http" || url->scheme == "https") {
        // The host is what follows any user info, up to an optional port.
        std::string_view host = url->authority;
        if (auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
        if (!url->has_authority || host.empty() || host.front() == ':')
            return std::unexpected("refused to open URL: a web address needs a host");
        return url;
    }
    if (url->scheme == "mailto" || url->scheme == "tel") {
        if (url->has_authority) return std::unexpected("refused to open URL: malformed " + url->scheme + " address");
        return url;
    }
    return std::unexpected("refused to open URL: only http, https, mailto and tel addresses are opened");
}

}  // namespace varnel::app
