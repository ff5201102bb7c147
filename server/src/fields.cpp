/*
 * Turns a request body into a JSON object and reads typed, checked values out of it one field at a
 * time. Every reader goes through find, so a missing field and a null one are treated alike. The
 * optional readers answer an empty result for such a field, and most required ones are thin
 * wrappers that refuse it instead. A bad field ends the request with a 400 that names it, whereas
 * parse_json_object returns its error to the caller. The free functions at the end check or
 * convert plain text and report failure through their return value.
 */
#include "fields.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace varnel {

namespace {
// Being noreturn, it lets readers use a value right after the check and lets opt_integer and
// choice end without a return.
[[noreturn]] void bad_field(std::string_view name, std::string_view what) {
  fail(400, "invalid_field", std::string(name) + " " + std::string(what));
}

}  // namespace

std::expected<nlohmann::json, ApiError> parse_json_object(std::string_view body) {
  // The false argument turns parse exceptions off; bad input gives a discarded value, tested next.
  // A body such as [1] or 5 is valid JSON and is caught by the object test instead.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded())
    return std::unexpected(ApiError{400, "invalid_json", "The request body is not valid JSON"});
  if (!j.is_object())
    return std::unexpected(ApiError{400, "invalid_json", "The request body must be a JSON object"});
  return j;
}

// The pointer leads into the request object itself, so it must not outlive that object.
const nlohmann::json* Fields::find(std::string_view name) const {
  auto it = m_obj.find(name);
  if (it == m_obj.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  // For "  ab " first is 2 and last is 3, which gives a length of 2.
  return std::string(s.substr(first, last - first + 1));
}

// Only A to Z change; the bytes of multi-byte UTF-8 characters pass through untouched, whatever
// the locale.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Unlike text, this keeps surrounding spaces and makes no UTF-8 check, so a value of only spaces
// is accepted and returned as sent.
std::string Fields::raw_text(std::string_view name, size_t max_len) const {
  const auto* v = find(name);
  if (!v) bad_field(name, "is required");
  if (!v->is_string()) bad_field(name, "must be text");
  const auto& s = v->get_ref<const std::string&>();
  if (s.empty()) bad_field(name, "is required");
  if (s.size() > max_len) bad_field(name, "is too long");
  return s;
}

std::string Fields::text(std::string_view name, size_t max_len) const {
  auto s = opt_text(name, max_len);
  if (!s) bad_field(name, "is required");
  return *s;
}

// Trimming comes first, so outer spaces do not count towards the limit and blank text counts as
// absent. The limit is in bytes: 64 leaves room for 32 two-byte letters.
std::optional<std::string> Fields::opt_text(std::string_view name, size_t max_len) const {
  const auto* v = find(name);
  if (!v) return std::nullopt;
  if (!v->is_string()) bad_field(name, "must be text");
  std::string s = trim(v->get_ref<const std::string&>());
  if (s.empty()) return std::nullopt;
  if (s.size() > max_len) bad_field(name, "is too long");
  if (!valid_utf8(s)) bad_field(name, "must be UTF-8 text");
  return s;
}

int64_t Fields::integer(std::string_view name) const {
  auto v = opt_integer(name);
  if (!v) bad_field(name, "is required");
  return *v;
}

std::optional<int64_t> Fields::opt_integer(std::string_view name) const {
  const auto* v = find(name);
  if (!v) return std::nullopt;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Accepts 5.0 as 5 and refuses 5.5. The bound stays just under 2^53, up to which a double
    // holds every whole number exactly; it also keeps the cast within range.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e15) return static_cast<int64_t>(d);
  }
  bad_field(name, "must be a whole number");
}

double Fields::number(std::string_view name) const {
  auto v = opt_number(name);
  if (!v) bad_field(name, "is required");
  return *v;
}

std::optional<double> Fields::opt_number(std::string_view name) const {
  const auto* v = find(name);
  if (!v) return std::nullopt;
  // Whole numbers pass too, so 5 is read as 5.0.
  if (!v->is_number()) bad_field(name, "must be a number");
  const double d = v->get<double>();
  if (!std::isfinite(d)) bad_field(name, "must be a number");
  return d;
}

bool Fields::boolean(std::string_view name) const {
  auto v = opt_boolean(name);
  if (!v) bad_field(name, "is required");
  return *v;
}

std::optional<bool> Fields::opt_boolean(std::string_view name) const {
  const auto* v = find(name);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) bad_field(name, "must be true or false");
  return v->get<bool>();
}

// An empty list is accepted; only a missing one is refused. The result refers into the request
// object and is not a copy.
const nlohmann::json& Fields::array(std::string_view name, size_t max_items) const {
  const auto* v = find(name);
  if (!v) bad_field(name, "is required");
  if (!v->is_array()) bad_field(name, "must be a list");
  if (v->size() > max_items) bad_field(name, "has too many entries");
  return *v;
}

const nlohmann::json* Fields::opt_object(std::string_view name) const {
  const auto* v = find(name);
  if (!v) return nullptr;
  if (!v->is_object()) bad_field(name, "must be an object");
  return v;
}

std::string Fields::choice(std::string_view name, std::initializer_list<std::string_view> allowed) const {
  // The value is trimmed but its case is kept, so " demo " matches "demo" and "Demo" does not.
  std::string s = text(name, 100);
  for (auto a : allowed)
    if (s == a) return s;
  std::string list;
  for (auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
  bad_field(name, "must be one of " + list);
}

// Tests the shape only: one '@' with text on both sides, and no spaces, control characters or the
// listed punctuation. The domain needs no dot, so "a@b" passes.
bool is_valid_email(std::string_view email) {
  if (email.size() < 3 || email.size() > 254) return false;
  const auto at = email.find('@');
  if (at == 0 || at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos)
    return false;
  const auto domain = email.substr(at + 1);
  if (domain.empty() || domain.front() == '.' || domain.back() == '.') return false;
  for (char c : email)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"' || c == ',')
      return false;
  return true;
}

// The match is exact, so "boom500" is not a market code.
bool is_market_code(std::string_view code) {
  static constexpr std::array<std::string_view, 6> k_codes = {"BOOM300N",  "BOOM500",  "BOOM1000",
                                                              "CRASH300N", "CRASH500", "CRASH1000"};
  for (auto c : k_codes)
    if (c == code) return true;
  return false;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    // The lead byte tells how many continuation bytes follow. C0 and C1 are left out because they
    // could only start an overlong form, and nothing above F4 is a valid lead.
    if (c < 0x80) extra = 0;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2) extra = 1;
    else if ((c & 0xF0) == 0xE0) extra = 2;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    // Keeps the loop below inside the string: for the three-byte E2 82 AC cut to two bytes, 0 + 2
    // reaches the size and the text is refused.
    if (i + extra >= s.size() && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// The whole text must be one number: "12a", " 12", "+12" and values beyond int64_t all give
// nullopt. Negative numbers are accepted, so callers check the range themselves.
std::optional<int64_t> parse_int(std::string_view s) {
  int64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace varnel
