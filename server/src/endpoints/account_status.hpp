#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

#include "db.hpp"
#include "users.hpp"

namespace varnel {

// The account status a user's client reads (status, broadcasts, favourite market, simulated
// account); also handed to an operator who starts viewing the application as the user.
[[nodiscard]] nlohmann::json account_status_json(Connection& c, const User& me, int64_t now);

}  // namespace varnel
