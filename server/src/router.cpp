#include "router.hpp"

#include <cstdio>

#include "app.hpp"

namespace varnel {

namespace {

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    const auto next = path.find('/', i);
    out.emplace_back(path.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
    if (next == std::string_view::npos) break;
    i = next;
  }
  return out;
}

HttpResponse error_response(const ApiError& e) { return json_response(e.body(), static_cast<unsigned>(e.status)); }

}  // namespace

HttpResponse ok(const nlohmann::json& body) { return json_response(body); }

Connection& Context::db() { return m_app.db().conn(); }
int64_t Context::now() const { return m_app.clock().now(); }

const nlohmann::json& Context::body() {
  if (!m_body) {
    auto parsed = parse_json_object(m_req.body.empty() ? std::string_view("{}") : std::string_view(m_req.body));
    if (!parsed) throw ApiFailure{parsed.error()};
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
  m_routes.push_back(Route{std::move(method), split_path(pattern), access, std::move(handler)});
}

void Router::add_cors(const std::string& origin, HttpResponse& res) const {
  if (origin.empty()) return;
  for (const auto& allowed : m_app.config().cors_origins) {
    if (allowed == origin) {
      res.headers.emplace_back("Access-Control-Allow-Origin", origin);
      res.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type");
      res.headers.emplace_back("Access-Control-Max-Age", "600");
      break;
    }
  }
  res.headers.emplace_back("Vary", "Origin");
}

HttpResponse Router::handle(const HttpRequest& req) {
  HttpResponse res;
  if (req.method == "OPTIONS") {
    res.status = 204;
    res.content_type.clear();
  } else {
    res = dispatch(req);
  }
  if (res.deferred) {
    // The final answer gets the same CORS headers as an immediate one.
    res.deferred = [this, origin = req.origin, work = std::move(res.deferred)](boost::asio::any_io_executor ex,
                                                                                HttpResponse::Finish done) {
      work(std::move(ex), [this, origin, done = std::move(done)](HttpResponse final_res) {
        add_cors(origin, final_res);
        done(std::move(final_res));
      });
    };
    return res;
  }
  add_cors(req.origin, res);
  return res;
}

HttpResponse guarded(const char* what, const std::function<HttpResponse()>& step) {
  try {
    return step();
  } catch (const ApiFailure& f) {
    return error_response(f.error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error in %s: %s\n", what, e.what());
    return error_response({500, "internal_error", "Something went wrong on the server"});
  }
}

HttpResponse Router::dispatch(const HttpRequest& req) {
  const auto segments = split_path(req.path);
  const Route* found = nullptr;
  bool path_known = false;
  std::vector<std::string> params;
  for (const auto& route : m_routes) {
    if (route.segments.size() != segments.size()) continue;
    std::vector<std::string> candidate;
    bool match = true;
    for (size_t i = 0; i < segments.size() && match; ++i) {
      if (route.segments[i] == "*") candidate.push_back(url_decode(segments[i]));
      else match = route.segments[i] == segments[i];
    }
    if (!match) continue;
    path_known = true;
    if (route.method == req.method || (route.method == "GET" && req.method == "HEAD")) {
      found = &route;
      params = std::move(candidate);
      break;
    }
  }
  if (!found) {
    if (path_known) return error_response({405, "method_not_allowed", "This method is not allowed here"});
    return error_response({404, "not_found", "No such endpoint"});
  }

  Context ctx(req, m_app);
  ctx.m_params = std::move(params);
  ctx.m_query = parse_query(req.query_string);
  try {
    switch (found->access) {
      case Access::open:
        break;
      case Access::dev:
        if (!m_app.config().dev) return error_response({404, "not_found", "No such endpoint"});
        if (!req.peer_is_loopback)
          return error_response({403, "forbidden", "Development endpoints answer loopback callers only"});
        break;
      case Access::user:
      case Access::even_suspended: {
        auto user = m_app.authenticate(req.authorization);
        if (!user) return error_response(user.error());
        if (found->access == Access::user && user->suspended())
          return error_response({403, "account_suspended", "Your Varnel account has been suspended"});
        ctx.m_user = std::move(*user);
        break;
      }
    }
    return found->handler(ctx);
  } catch (const ApiFailure& f) {
    return error_response(f.error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error in %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
    return error_response({500, "internal_error", "Something went wrong on the server"});
  }
}

}  // namespace varnel
