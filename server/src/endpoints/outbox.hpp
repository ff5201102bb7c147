#pragma once
#include <string>

#include "db.hpp"

namespace varnel {

// What would leave the machine in production (e-mail, Telegram) is queued here instead.
void queue_message(Connection& c, const std::string& channel, const std::string& recipient,
                   const std::string& subject, const std::string& body, int64_t now);

// A setting's text (empty when absent), and a bump of the configuration
// version that clients poll to reload catalogues.
[[nodiscard]] std::string setting(Connection& c, const std::string& key);
void bump_config_version(Connection& c);

}  // namespace varnel
