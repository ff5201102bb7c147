// The bot catalogue entry as both the users' manifest and the operator console answer it.
#include "products.hpp"

namespace varnel {

nlohmann::ordered_json product_json(const Statement& s, bool omit_unset_rate) {
  using ordered = nlohmann::ordered_json;
  ordered params = nullptr;
  if (!s.is_null(9)) params = ordered::parse(s.text(9), nullptr, false);
  if (params.is_discarded()) params = nullptr;
  ordered entry = {{"sku", s.text(0)},         {"type", s.text(1)},        {"name", s.text(2)},
                   {"description", s.text(3)}, {"active", s.boolean(4)},   {"status", s.text(5)},
                   {"icon", s.text(6)},        {"accent_color", s.text(7)}};
  entry["strategy_type"] = s.is_null(8) ? ordered(nullptr) : ordered(s.text(8));
  entry["params"] = std::move(params);
  if (!s.is_null(10)) entry["signals_per_day"] = s.i64(10);
  else if (!omit_unset_rate) entry["signals_per_day"] = nullptr;
  return entry;
}

}  // namespace varnel
