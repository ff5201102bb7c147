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
#include "traffic_gate.hpp"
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
  // Connections and large body reads per client address.
  [[nodiscard]] TrafficGate& gate() { return m_gate; }
  // Password hashing runs here, off the threads that answer requests.
  [[nodiscard]] WorkerPool& workers() { return m_workers; }
  [[nodiscard]] const std::string& uploads_dir() const { return m_uploads_dir; }
  // The port actually listened on (known once the listener is bound; --port 0 picks one).
  [[nodiscard]] unsigned short listen_port() const { return m_listen_port; }
  void set_listen_port(unsigned short port) { m_listen_port = port; }
  [[nodiscard]] const BrokerRest& broker() const { return m_broker; }
  [[nodiscard]] const CountryLookup& countries() const { return m_countries; }

  // Issues a session token for the user: 30 days, or 12 hours for an operator (the console renews
  // it while it is open).
  [[nodiscard]] std::string issue_token(const User& u) const;
  // A token with which the operator views the application as the user: it lasts minutes, and it
  // ends as soon as the operator loses the operator role or is suspended, signs out or returns to
  // the console.
  [[nodiscard]] std::string issue_viewing_token(const User& u, const User& viewer) const;
  // The caller behind an "Authorization: Bearer" value; 401 when missing, invalid, expired or revoked.
  // An operator's token older than the operator lifetime counts as expired, whenever it was issued.
  [[nodiscard]] std::expected<Caller, ApiError> authenticate(std::string_view authorization);
  // Whether the "Authorization: Bearer" value carries a token of ours that has not expired, by its
  // signature alone (no database): enough to grant a large body before reading it.
  [[nodiscard]] bool bears_current_token(std::string_view authorization) const;

 private:
  Config m_config;
  Database m_db;
  Jwt m_jwt;
  Clock m_clock;
  Router m_router;
  RateLimiter m_limiter;  // in the database when instances share one (PostgreSQL)
  TrafficGate m_gate;
  WorkerPool m_workers;
  std::string m_uploads_dir;
  unsigned short m_listen_port = 0;
  BrokerRest m_broker;
  CountryLookup m_countries;
};

// Registers every endpoint group on the app's router.
void register_routes(App& app);

}  // namespace varnel
