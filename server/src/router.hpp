#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "fields.hpp"
#include "http_types.hpp"
#include "rate_limit.hpp"
#include "users.hpp"
#include "varnel/common/route_table.hpp"

namespace varnel {

class App;

enum class Access {
  open,            // no JWT needed (a stored one is ignored)
  user,            // a valid JWT of an active (not suspended) user
  even_suspended,  // a valid JWT; suspended users too (the account status)
  dev,             // development builds only, loopback peers only
  admin,           // an active operator, read from the database on every call (admin_gate.hpp)
};

// What a handler gets: the request, the signed-in user, decoded query and path parts.
class Context {
 public:
  Context(const HttpRequest& req, App& app) : m_req(req), m_app(app) {}

  [[nodiscard]] const HttpRequest& req() const { return m_req; }
  [[nodiscard]] App& app() { return m_app; }
  [[nodiscard]] Connection& db();
  [[nodiscard]] int64_t now() const;
  // The signed-in user; present for every route that needs one.
  [[nodiscard]] const User& me() const { return *m_user; }
  // The operator viewing the application as me(), or 0 for the user's own session.
  [[nodiscard]] int64_t viewer_id() const { return m_viewer_id; }
  // The caller's network address (the proxy's header only when the proxy is trusted).
  [[nodiscard]] std::string client_address() const;
  // Request body as one JSON object, parsed on first use; 400 when it is not.
  [[nodiscard]] const nlohmann::json& body();
  [[nodiscard]] Fields fields() { return Fields(body()); }
  [[nodiscard]] std::optional<std::string> query(const std::string& name) const;
  // Path parts matched by "*" in the route pattern, decoded.
  [[nodiscard]] const std::vector<std::string>& params() const { return m_params; }

 private:
  friend class Router;
  const HttpRequest& m_req;
  App& m_app;
  std::optional<User> m_user;
  int64_t m_viewer_id = 0;
  std::optional<nlohmann::json> m_body;
  std::map<std::string, std::string> m_query;
  std::vector<std::string> m_params;
};

using Handler = std::function<HttpResponse(Context&)>;

// Slow work (password hashing) a handler hands to the worker pool; it produces the answer there.
// It must hold copies of what it needs: the request and its Context are gone by then. Waiting on
// an outside call is not slow work: that answer is an HttpResponse whose `deferred` is set.
using Deferred = std::function<HttpResponse()>;
using Outcome = std::variant<HttpResponse, Deferred>;
// A handler whose quick checks run at once and whose slow part may run on the worker pool.
using SlowHandler = std::function<Outcome(Context&)>;

// Request bodies above this many bytes are refused with 413 unless the route allows more.
constexpr std::uint64_t k_default_body_limit = 16 * 1024;

// A per-user quota on a route: at most `rule` requests of one user in its window. Routes naming
// the same `group` share one count. `refusal` opens the 429 message ("Too many messages").
struct UserQuota {
  std::string group;
  RateRule rule;
  std::string refusal;
};

// What a route takes before its body is read: its body limit and who may call it.
struct BodyGrant {
  std::uint64_t limit = k_default_body_limit;
  Access access = Access::open;
};

// Maps method and path to a handler, checks access, and answers every refusal (common/refusal.hpp)
// with its body. Patterns are those of common::RouteTable; HEAD goes to a path's GET route.
class Router {
 public:
  explicit Router(App& app) : m_app(app), m_routes(/*head_as_get=*/true) {}
  void add(std::string method, std::string pattern, Access access, Handler handler);
  void add_slow(std::string method, std::string pattern, Access access, SlowHandler handler);
  // Lets the route take bodies up to `bytes`; throws when no such route is registered.
  void set_body_limit(std::string_view method, std::string_view pattern, std::uint64_t bytes);
  // Counts the route's requests per signed-in user under `quota`; throws when no such route is
  // registered. A route may carry several quotas (a burst and a daily one).
  void add_user_quota(std::string_view method, std::string_view pattern, UserQuota quota);
  // The body limit of the route a request goes to (the default for unknown routes).
  [[nodiscard]] std::uint64_t body_limit(std::string_view method, std::string_view path) const;
  // The body limit and access of the route a request goes to.
  [[nodiscard]] BodyGrant body_grant(std::string_view method, std::string_view path) const;
  // The largest body limit of any route, for reading headers before the route is known.
  [[nodiscard]] std::uint64_t largest_body_limit() const;

  // Answers through `done`: at once on the calling thread, or later from a worker thread for
  // slow work; 503 "busy" when the worker queue is full. Either answer may still carry a
  // `deferred` continuation for the caller to run; its final answer has the CORS headers too.
  using Done = HttpResponse::Finish;
  void handle_async(const HttpRequest& req, Done done);
  // The CORS headers for a request from `origin`, for answers made outside the router.
  void add_cors(const std::string& origin, HttpResponse& res) const;

 private:
  struct Route {
    Access access;
    SlowHandler handler;
    std::uint64_t body_limit = k_default_body_limit;
    std::vector<UserQuota> quotas;
  };
  [[nodiscard]] Route& registered(std::string_view method, std::string_view pattern);
  // Counts one request of the user against each of the route's quotas; the refusal when one is used up.
  [[nodiscard]] std::optional<HttpResponse> take_quotas(const Route& route, int64_t user_id);
  [[nodiscard]] Outcome dispatch(const HttpRequest& req);
  [[nodiscard]] Outcome route(const HttpRequest& req);
  // Adds the CORS headers to an answer or, when it waits on an outside call, to the final answer.
  void add_cors_to_answer(const std::string& origin, HttpResponse& res) const;

  App& m_app;
  common::RouteTable<Route> m_routes;
};

[[nodiscard]] HttpResponse ok(const nlohmann::json& body = {{"ok", true}});

// 429 "rate_limited" with `refusal` and when to try again, e.g. "Too many messages - please try
// again in 3 minutes", and Retry-After in seconds.
[[nodiscard]] HttpResponse too_many(const std::string& refusal, int64_t wait_seconds);

// Runs the later part of a deferred answer, turning refusals and faults into the error body just
// as the router does for handlers; `what` names the step in the fault log.
[[nodiscard]] HttpResponse guarded(const char* what, const std::function<HttpResponse()>& step);

}  // namespace varnel
