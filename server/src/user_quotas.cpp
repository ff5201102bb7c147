#include "user_quotas.hpp"

#include "router.hpp"

namespace varnel {

namespace {

constexpr int64_t k_minute = 60;
constexpr int64_t k_hour = 3600;
constexpr int64_t k_day = 86400;

struct RouteQuota {
  const char* method;
  const char* pattern;
  const char* group;
  RateRule rule;
  const char* refusal;
};

// Each allows the app's own traffic many times over (a presence beat every 45 s, a support poll
// every 5 s, a journal record per session) and stops a client that writes or polls in a loop. The
// daily ones bound what one account can store in a day.
constexpr RouteQuota k_quotas[] = {
    {"POST", "/api/presence/beat", "presence", {30, k_minute}, "Too many presence updates"},
    {"POST", "/api/presence/bye", "presence", {30, k_minute}, "Too many presence updates"},
    {"POST", "/api/telemetry", "telemetry", {60, k_minute}, "Too many telemetry events"},
    {"POST", "/api/telemetry", "telemetry-day", {2000, k_day}, "Too many telemetry events today"},
    {"POST", "/api/bot/event", "bot-events", {120, k_minute}, "Too many bot events"},
    {"POST", "/api/bot/event", "bot-events-day", {5000, k_day}, "Too many bot events today"},
    {"POST", "/api/session/log", "journal", {120, k_minute}, "Too many journal records"},
    {"GET", "/api/setuphunter/signal-lookup", "signal-lookup", {60, k_minute}, "Too many signal look-ups"},
    {"POST", "/api/sim/settle", "sim-settle", {120, k_minute}, "Too many settlements"},
    {"POST", "/api/demo/trigger/consume", "demo-trigger", {60, k_minute}, "Too many requests"},
    {"GET", "/api/support/poll", "support-read", {60, k_minute}, "Too many support requests"},
    {"GET", "/api/support/conversations", "support-read", {60, k_minute}, "Too many support requests"},
    {"POST", "/api/support/mark_read", "support-mark-read", {120, k_minute}, "Too many support requests"},
    {"POST", "/api/support/send", "support-send", {20, k_minute}, "Too many messages"},
    {"POST", "/api/support/send", "support-send-day", {200, k_day}, "Too many messages today"},
    {"POST",
     "/api/support/conversations/create",
     "support-conversations",
     {20, k_hour},
     "Too many conversation changes"},
    {"POST",
     "/api/support/conversations/rename",
     "support-conversations",
     {20, k_hour},
     "Too many conversation changes"},
    {"POST", "/api/dashboard/favorite_symbol", "account-writes", {60, k_minute}, "Too many changes"},
    {"POST", "/api/broadcasts/dismiss", "account-writes", {60, k_minute}, "Too many changes"},
    {"POST", "/api/documents/accept", "account-writes", {60, k_minute}, "Too many changes"},
    // Every start of the app sends the link again; each costs a call to the broker.
    {"POST", "/api/deriv/bind", "deriv-link", {120, 10 * k_minute}, "Too many broker link requests"},
    {"POST", "/api/deriv/disconnect", "deriv-link", {120, 10 * k_minute}, "Too many broker link requests"},
    {"POST", "/api/deriv/sync", "deriv-sync", {60, k_minute}, "Too many balance updates"},
    {"POST", "/api/telegram/subscribe", "telegram", {20, k_hour}, "Too many subscription requests"},
    {"POST", "/api/reviews/submit", "reviews", {30, k_hour}, "Too many review submissions"},
    {"POST", "/api/auth/refresh", "session", {120, k_hour}, "Too many session requests"},
    {"POST", "/api/auth/logout", "session", {120, k_hour}, "Too many session requests"},
};

}  // namespace

void set_user_quotas(Router& router, int scale) {
  for (const auto& q : k_quotas)
    router.add_user_quota(q.method, q.pattern, {q.group, {q.rule.limit * scale, q.rule.window}, q.refusal});
}

}  // namespace varnel
