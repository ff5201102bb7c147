#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fields.hpp"
#include "http_types.hpp"
#include "users.hpp"

namespace varnel {

class App;

enum class Access {
  open,            // no JWT needed (a stored one is ignored)
  user,            // a valid JWT of an active (not suspended) user
  even_suspended,  // a valid JWT; suspended users too (the account status)
  dev,             // development builds only, loopback peers only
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
  std::optional<nlohmann::json> m_body;
  std::map<std::string, std::string> m_query;
  std::vector<std::string> m_params;
};

using Handler = std::function<HttpResponse(Context&)>;

// Maps method and path to a handler, checks access, and turns every refusal into the JSON error
// body. Patterns are exact paths; a "*" segment matches one path segment.
class Router {
 public:
  explicit Router(App& app) : m_app(app) {}
  void add(std::string method, std::string pattern, Access access, Handler handler);
  [[nodiscard]] HttpResponse handle(const HttpRequest& req);

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Access access;
    Handler handler;
  };
  [[nodiscard]] HttpResponse dispatch(const HttpRequest& req);
  void add_cors(const std::string& origin, HttpResponse& res) const;

  App& m_app;
  std::vector<Route> m_routes;
};

[[nodiscard]] HttpResponse ok(const nlohmann::json& body = {{"ok", true}});

// Runs the later part of a deferred answer, turning refusals and faults into the error body just
// as the router does for handlers; `what` names the step in the fault log.
[[nodiscard]] HttpResponse guarded(const char* what, const std::function<HttpResponse()>& step);

}  // namespace varnel
