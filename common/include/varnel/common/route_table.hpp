#pragma once
// A table of routes: method and path pattern to an entry (a handler and whatever a server keeps
// with it). Patterns are exact paths split at "/"; a "*" segment matches any one segment and hands
// it over percent-decoded. Method "*" matches every method, so a table can name the answer for a
// known path asked with the wrong method. The first matching route wins.
#include <string>
#include <string_view>
#include <vector>

#include "varnel/common/query.hpp"

namespace varnel::common {

// The non-empty segments of a path ("/a//b/" gives "a", "b").
[[nodiscard]] std::vector<std::string> split_path(std::string_view path);

template <typename Entry>
class RouteTable {
 public:
  struct Match {
    const Entry* entry = nullptr;     // null when no route matches
    std::vector<std::string> params;  // the "*" segments, decoded
    bool path_known = false;          // some route has this path (for 405 rather than 404)
  };

  // `head_as_get`: a HEAD request goes to the GET route of its path.
  explicit RouteTable(bool head_as_get = false) : m_head_as_get(head_as_get) {}

  void add(std::string method, std::string_view pattern, Entry entry) {
    m_routes.push_back(Route{std::move(method), split_path(pattern), std::move(entry)});
  }

  // The entry registered under exactly this method and pattern, to adjust it; null when none is.
  [[nodiscard]] Entry* find_registered(std::string_view method, std::string_view pattern) {
    const auto segments = split_path(pattern);
    for (auto& route : m_routes)
      if (route.method == method && route.segments == segments) return &route.entry;
    return nullptr;
  }

  [[nodiscard]] Match match(std::string_view method, std::string_view path) const {
    const auto segments = split_path(path);
    Match out;
    for (const auto& route : m_routes) {
      if (route.segments.size() != segments.size()) continue;
      std::vector<std::string> params;
      bool same = true;
      for (std::size_t i = 0; i < segments.size() && same; ++i) {
        if (route.segments[i] == "*") params.push_back(url_decode(segments[i]));
        else same = route.segments[i] == segments[i];
      }
      if (!same) continue;
      out.path_known = true;
      if (route.method == "*" || route.method == method ||
          (m_head_as_get && route.method == "GET" && method == "HEAD")) {
        out.entry = &route.entry;
        out.params = std::move(params);
        return out;
      }
    }
    return out;
  }

  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const auto& route : m_routes) visit(route.entry);
  }

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Entry entry;
  };
  bool m_head_as_get;
  std::vector<Route> m_routes;
};

}  // namespace varnel::common
