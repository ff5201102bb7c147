#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api_error.hpp"

namespace varnel {

// Parses a request body that must be one JSON object.
[[nodiscard]] std::expected<nlohmann::json, ApiError> parse_json_object(std::string_view body);

// Typed access to the members of a request object. Every getter refuses a missing member
// (where required) or a member of the wrong type with a 400 naming the field.
class Fields {
 public:
  explicit Fields(const nlohmann::json& obj) : m_obj(obj) {}

  // Text, trimmed of surrounding white space; refused when empty (after trimming) or longer than max.
  [[nodiscard]] std::string text(std::string_view name, size_t max_len = 1000) const;
  // Text kept exactly as sent (passwords).
  [[nodiscard]] std::string raw_text(std::string_view name, size_t max_len = 1000) const;
  // Missing, null or blank reads as none.
  [[nodiscard]] std::optional<std::string> opt_text(std::string_view name, size_t max_len = 1000) const;
  [[nodiscard]] int64_t integer(std::string_view name) const;
  [[nodiscard]] std::optional<int64_t> opt_integer(std::string_view name) const;
  [[nodiscard]] double number(std::string_view name) const;
  [[nodiscard]] std::optional<double> opt_number(std::string_view name) const;
  [[nodiscard]] bool boolean(std::string_view name) const;
  [[nodiscard]] std::optional<bool> opt_boolean(std::string_view name) const;
  [[nodiscard]] const nlohmann::json& array(std::string_view name, size_t max_items) const;
  // An object member, or none when missing or null.
  [[nodiscard]] const nlohmann::json* opt_object(std::string_view name) const;
  // One of the allowed texts.
  [[nodiscard]] std::string choice(std::string_view name,
                                   std::initializer_list<std::string_view> allowed) const;

 private:
  [[nodiscard]] const nlohmann::json* find(std::string_view name) const;
  const nlohmann::json& m_obj;
};

// JSON of an optional value: null when absent.
template <class T>
[[nodiscard]] nlohmann::json opt_json(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

[[nodiscard]] std::string trim(std::string_view s);
[[nodiscard]] std::string lower_ascii(std::string_view s);
[[nodiscard]] bool is_valid_email(std::string_view email);
[[nodiscard]] bool valid_utf8(std::string_view s);
[[nodiscard]] bool is_market_code(std::string_view code);
// Parses a whole decimal integer; none for anything else.
[[nodiscard]] std::optional<int64_t> parse_int(std::string_view s);

}  // namespace varnel
