/*
 * Turns a request into an answer: it finds the route, checks access, counts quotas, runs the
 * handler and adds CORS headers. handle_async() is the way in; it calls route(), which wraps
 * dispatch(). A handler's outcome is either a finished response, passed on at once, or slow work,
 * which goes to the worker pool. Standard exceptions and refusals thrown on either path become
 * error bodies. Body limits and quotas can be set only on a route already added.
 */
#include "router.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "app.hpp"
#include "country_lookup.hpp"
#include "endpoints/admin_gate.hpp"
#include "varnel/common/cors.hpp"
#include "varnel/common/query.hpp"

namespace varnel {

namespace {

HttpResponse error_response(const ApiError& e) {
  return json_response(e.body(), static_cast<unsigned>(e.status));
}

// The error body for the exception being handled: a refusal as it is, anything else as a fault
// logged under `what`. Exceptions of other kinds go on up.
HttpResponse error_for_current_exception(const char* what) {
  try {
    // Rethrows the exception in flight to sort it by type, so this function may be called only
    // from inside a catch block; elsewhere the bare throw ends the process.
    throw;
  } catch (const common::Refusal& r) {
    HttpResponse res;
    res.status = r.status;
    res.content_type = r.content_type;
    res.body = r.body;
    res.headers = r.headers;
    return res;
  } catch (const std::exception& e) {
    // The details go to the log alone; the caller gets a fixed message.
    std::fprintf(stderr, "error in %s: %s\n", what, e.what());
    return error_response({500, "internal_error", "Something went wrong on the server"});
  }
}

// A page that rebinds its own DNS name to 127.0.0.1 still sends its own name as Host, so only the
// loopback names with our port are let through to the development endpoints.
bool is_loopback_host(std::string_view host, unsigned short port) {
  const std::string suffix = ":" + std::to_string(port);
  // With port 8080, "localhost:8080" passes while a bare "localhost" fails. The size test also
  // keeps the substr offset from wrapping below zero.
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
  const std::string name = lower_ascii(host.substr(0, host.size() - suffix.size()));
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

}  // namespace

HttpResponse ok(const nlohmann::json& body) { return json_response(body); }

HttpResponse too_many(const std::string& refusal, int64_t wait_seconds) {
  // Both divisions round up, so the text never promises too early a retry: 61 seconds read "2
  // minutes", and 5401 seconds are 91 minutes, which read "2 hours".
  const int64_t minutes = (wait_seconds + 59) / 60;
  const int64_t hours = (minutes + 59) / 60;
  std::string when;
  if (minutes <= 1) when = "1 minute";
  else if (minutes <= 90) when = std::to_string(minutes) + " minutes";
  else when = std::to_string(hours) + " hours";
  auto res =
      json_response(ApiError{429, "rate_limited", refusal + " - please try again in " + when}.body(), 429);
  res.headers.emplace_back("Retry-After", std::to_string(wait_seconds));
  return res;
}

Connection& Context::db() { return m_app.db().conn(); }
int64_t Context::now() const { return m_app.clock().now(); }
std::string Context::client_address() const { return caller_address(m_req, m_app.config().trust_proxy); }

const nlohmann::json& Context::body() {
  // The parsed object is kept, so later calls return the same reference. An empty body counts as
  // {}, which suits handlers whose fields are all optional.
  if (!m_body) {
    auto parsed =
        parse_json_object(m_req.body.empty() ? std::string_view("{}") : std::string_view(m_req.body));
    if (!parsed) fail(parsed.error());
    m_body = std::move(*parsed);
  }
  return *m_body;
}

std::optional<std::string> Context::query(const std::string& name) const {
  auto it = m_query.find(name);
  if (it == m_query.end()) return std::nullopt;
  return it->second;
}

void Router::add(std::string method, std::string pattern, Access access, Handler handler) {
  add_slow(std::move(method), std::move(pattern), access,
           [h = std::move(handler)](Context& ctx) -> Outcome { return h(ctx); });
}

void Router::add_slow(std::string method, std::string pattern, Access access, SlowHandler handler) {
  m_routes.add(std::move(method), pattern, Route{access, std::move(handler), k_default_body_limit, {}});
}

Router::Route& Router::registered(std::string_view method, std::string_view pattern) {
  if (Route* route = m_routes.find_registered(method, pattern)) return *route;
  // A mistyped method or pattern fails loudly at registration instead of leaving the intended
  // route without its limit or quota.
  throw std::logic_error("no route " + std::string(method) + " " + std::string(pattern));
}

void Router::set_body_limit(std::string_view method, std::string_view pattern, std::uint64_t bytes) {
  registered(method, pattern).body_limit = bytes;
}

void Router::add_user_quota(std::string_view method, std::string_view pattern, UserQuota quota) {
  registered(method, pattern).quotas.push_back(std::move(quota));
}

std::uint64_t Router::body_limit(std::string_view method, std::string_view path) const {
  return body_grant(method, path).limit;
}

BodyGrant Router::body_grant(std::string_view method, std::string_view path) const {
  const auto match = m_routes.match(method, path);
  // An unknown route gets the defaults of BodyGrant: the default limit and open access.
  if (!match.entry) return {};
  return {match.entry->body_limit, match.entry->access};
}

std::optional<HttpResponse> Router::take_quotas(const Route& route, int64_t user_id) {
  // One clock reading serves every take() and forget() here, because forget() finds an event by
  // its exact time.
  const int64_t now = m_app.clock().now();
  // The key holds the group but not the route, which is how routes of one group share a count.
  auto key = [user_id](const UserQuota& q) { return "quota|" + q.group + "|" + std::to_string(user_id); };
  for (std::size_t i = 0; i < route.quotas.size(); ++i) {
    const auto& quota = route.quotas[i];
    // A take() that answers a wait has counted nothing itself, so only the quotas before this one
    // need undoing.
    if (const int64_t wait = m_app.limiter().take(key(quota), quota.rule, now)) {
      // The request is refused: what the earlier quotas counted for it is taken back.
      for (std::size_t j = 0; j < i; ++j) m_app.limiter().forget(key(route.quotas[j]), now);
      return too_many(quota.refusal, wait);
    }
  }
  return std::nullopt;
}

std::uint64_t Router::largest_body_limit() const {
  std::uint64_t most = k_default_body_limit;
  m_routes.for_each([&most](const Route& route) { most = std::max(most, route.body_limit); });
  return most;
}

void Router::add_cors(const std::string& origin, HttpResponse& res) const {
  static constexpr common::CorsRules k_rules{"GET, POST, OPTIONS", "Authorization, Content-Type", "600"};
  if (origin.empty()) return;
  const auto& allowed = m_app.config().cors_origins;
  if (std::find(allowed.begin(), allowed.end(), origin) != allowed.end()) {
    common::add_cors_origin(res.headers, origin);
    common::add_cors_preflight(res.headers, k_rules);
  }
  // Added even for an origin that is not allowed: a cache must not hand that answer, which lacks
  // the CORS headers, to an origin that is.
  common::add_vary_origin(res.headers);
}

Outcome Router::route(const HttpRequest& req) {
  // Browsers send preflights without the Authorization header, so these are answered before any
  // route or access check, whatever the path.
  if (req.method == "OPTIONS") {
    HttpResponse res;
    res.status = 204;
    res.content_type.clear();
    add_cors(req.origin, res);
    return res;
  }
  auto outcome = dispatch(req);
  if (auto* res = std::get_if<HttpResponse>(&outcome)) {
    add_cors_to_answer(req.origin, *res);
    return outcome;
  }
  // Slow work answers from a worker thread: refusals and faults become error bodies there too.
  return Deferred([this, work = std::move(std::get<Deferred>(outcome)), origin = req.origin,
                   what = req.method + " " + req.path] {
    // Faults are turned into a response first, so error answers carry the CORS headers as well.
    HttpResponse res = guarded(what.c_str(), work);
    add_cors_to_answer(origin, res);
    return res;
  });
}

void Router::add_cors_to_answer(const std::string& origin, HttpResponse& res) const {
  if (!res.deferred) return add_cors(origin, res);
  // The old continuation is moved into the new one before the assignment replaces it. The wrapper
  // uses `this`, so the router has to outlive every pending answer.
  res.deferred = [this, origin, work = std::move(res.deferred)](boost::asio::any_io_executor ex,
                                                                HttpResponse::Finish done) {
    work(std::move(ex), [this, origin, done = std::move(done)](HttpResponse final_res) {
      // The final response may itself be deferred; going through the same function wraps that one
      // too.
      add_cors_to_answer(origin, final_res);
      done(std::move(final_res));
    });
  };
}

HttpResponse guarded(const char* what, const std::function<HttpResponse()>& step) {
  try {
    return step();
  } catch (...) {
    return error_for_current_exception(what);
  }
}

void Router::handle_async(const HttpRequest& req, Done done) {
  auto outcome = route(req);
  if (auto* res = std::get_if<HttpResponse>(&outcome)) return done(std::move(*res));
  auto work = std::make_shared<Deferred>(std::move(std::get<Deferred>(outcome)));
  // Shared so that `done` is still at hand for the busy answer when the queue refuses the job.
  auto finish = std::make_shared<Done>(std::move(done));
  if (m_app.workers().try_post([work, finish] { (*finish)(std::move((*work)())); })) return;
  auto busy = error_response({503, "busy", "The server is busy - please try again in a moment"});
  busy.headers.emplace_back("Retry-After", "1");
  // route() adds CORS headers to slow answers inside the work itself, which never ran here, so
  // this answer needs its own.
  add_cors(req.origin, busy);
  (*finish)(std::move(busy));
}

Outcome Router::dispatch(const HttpRequest& req) {
  auto match = m_routes.match(req.method, req.path);
  const Route* found = match.entry;
  if (!found) {
    // The path exists under another method, hence 405 rather than 404.
    if (match.path_known)
      return error_response({405, "method_not_allowed", "This method is not allowed here"});
    return error_response({404, "not_found", "No such endpoint"});
  }

  Context ctx(req, m_app);
  ctx.m_params = std::move(match.params);
  ctx.m_query = common::parse_query(req.query_string);
  // The access checks and quotas lie inside the try too, so an exception from them is answered
  // like one from the handler.
  try {
    switch (found->access) {
      case Access::open:
        break;
      case Access::dev:
        // Outside development the answer equals that for an unknown path, so it does not show that
        // the endpoint exists.
        if (!m_app.config().dev) return error_response({404, "not_found", "No such endpoint"});
        if (!req.peer_is_loopback)
          return error_response({403, "forbidden", "Development endpoints answer loopback callers only"});
        if (!is_loopback_host(req.host, m_app.listen_port()))
          return error_response({403, "forbidden", "Development endpoints need a loopback Host header"});
        break;
      case Access::user:
      case Access::even_suspended:
      case Access::admin: {
        auto caller = m_app.authenticate(req.authorization);
        if (!caller) return error_response(caller.error());
        // For admin routes operator_refusal() alone decides; the suspension and viewing checks
        // below are for the other two kinds.
        if (found->access == Access::admin) {
          if (auto refusal = operator_refusal(*caller)) return error_response(*refusal);
        } else {
          if (found->access == Access::user && caller->user.suspended())
            return error_response({403, "account_suspended", "Your Varnel account has been suspended"});
          // Applies to even_suspended routes as well; only the suspension check is waived for
          // them.
          if (auto refusal = viewing_refusal(*caller, req.method)) return error_response(*refusal);
        }
        // Comes after the access checks, so a request refused there uses up no quota. Open and dev
        // routes have left the switch before this point, so a quota on them has no effect.
        if (!found->quotas.empty())
          if (auto refusal = take_quotas(*found, caller->user.id)) return std::move(*refusal);
        // Only this branch sets the user; on open and dev routes it stays empty and a handler must
        // not call me().
        ctx.m_user = std::move(caller->user);
        ctx.m_viewer_id = caller->viewer_id;
        break;
      }
    }
    return found->handler(ctx);
  } catch (...) {
    return error_for_current_exception((req.method + " " + req.path).c_str());
  }
}

}  // namespace varnel
