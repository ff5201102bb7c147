#pragma once
#include <nlohmann/json.hpp>

#include "db.hpp"
#include "http_types.hpp"

namespace varnel {

class Context;

// A support message in the answer form, or null.
[[nodiscard]] nlohmann::json support_message_json(Connection& c, int64_t id);
// Development stand-in for the Telegram bot pressing Start.
[[nodiscard]] HttpResponse telegram_start(Context& ctx);

}  // namespace varnel
