#pragma once
#include <nlohmann/json.hpp>

#include "db.hpp"

namespace varnel {

// The catalogue columns every catalogue answer reads, in the order `product_json` expects.
inline constexpr const char* k_product_select =
    "SELECT sku, type, name, description, active, status, icon, accent_color, strategy_type, params_json, "
    "signals_per_day FROM products ";

// One catalogue entry of a row read with `k_product_select`, its parameters in their stored order.
// An entry without a signal rate carries `signals_per_day` null, or none at all when `omit_unset_rate`.
[[nodiscard]] nlohmann::ordered_json product_json(const Statement& s, bool omit_unset_rate);

}  // namespace varnel
