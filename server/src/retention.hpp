#pragma once
#include <cstdint>

namespace varnel {

class Connection;

// What is kept only for a while: telemetry and bot events for 90 days, the outbox (e-mail and
// Telegram messages, long since handed on) for 30 days, a device's presence for 30 days after its
// last beat.
enum class Kept { telemetry, bot_events, outbox, presence };

// Deletes the rows of `what` that are past their time. Called where rows are added; it does the
// work at most once a minute (server time) per kind and process, so adding stays cheap.
void sweep_expired(Connection& c, Kept what, int64_t now);

}  // namespace varnel
