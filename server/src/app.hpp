#pragma once
#include <expected>
#include <string>

#include "api_error.hpp"
#include "broker_rest.hpp"
#include "clock.hpp"
#include "config.hpp"
#include "country_lookup.hpp"
#include "db.hpp"
#include "jwt.hpp"
#include "rate_limit.hpp"
#include "router.hpp"
#include "users.hpp"
#include "worker_pool.hpp"

namespace varnel {

// Who a request comes from: the signed-in user, and when an operator views the application as
// that user, the operator's id.
struct Caller {
  User user;
  int64_t viewer_id = 0;
};

// Everything one running server shares between its request handlers.
class App {
 public:
  App(Config config, std::string jwt_secret);

  [[nodiscard]] const Config& config() const { return m_config; }
  [[nodiscard]] Database& db() { return m_db; }
  [[nodiscard]] Clock& clock() { return m_clock; }
  [[nodiscard]] Router& router() { return m_router; }
  [[nodiscard]] RateLimiter& limiter() { return m_limiter; }
  // Password hashing runs here, off the threads that answer requests.
  [[nodiscard]] WorkerPool& workers() { return m_workers; }
  [[nodiscard]] const std::string& uploads_dir() const { return m_uploads_dir; }
  // The port actually listened on (known once the listener is bound; --port 0 picks one).
  [[nodiscard]] unsigned short listen_port() const { return m_listen_port; }
  void set_listen_port(unsigned short port) { m_listen_port = port; }
  [[nodiscard]] const BrokerRest& broker() const { return m_broker; }
  [[nodiscard]] const CountryLookup& countries() const { return m_countries; }

  // Issues a session token for the user (30 days).
  [[nodiscard]] std::string issue_token(const User& u) const;
  // A token with which the operator views the application as the user: it lasts minutes, and it
  // ends as soon as the operator loses the operator role or is suspended.
  [[nodiscard]] std::string issue_viewing_token(const User& u, int64_t operator_id) const;
  // The caller behind an "Authorization: Bearer" value; 401 when missing, invalid, expired or revoked.
  [[nodiscard]] std::expected<Caller, ApiError> authenticate(std::string_view authorization);

 private:
  Config m_config;
  Database m_db;
  Jwt m_jwt;
  Clock m_clock;
  Router m_router;
  RateLimiter m_limiter;  // in the database when instances share one (PostgreSQL)
  WorkerPool m_workers;
  std::string m_uploads_dir;
  unsigned short m_listen_port = 0;
  BrokerRest m_broker;
  CountryLookup m_countries;
};

// Registers every endpoint group on the app's router.
void register_routes(App& app);

}  // namespace varnel
