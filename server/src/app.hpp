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
#include "router.hpp"
#include "users.hpp"

namespace varnel {

// Everything one running server shares between its request handlers.
class App {
 public:
  App(Config config, std::string jwt_secret);

  [[nodiscard]] const Config& config() const { return m_config; }
  [[nodiscard]] Database& db() { return m_db; }
  [[nodiscard]] Clock& clock() { return m_clock; }
  [[nodiscard]] Router& router() { return m_router; }
  [[nodiscard]] const std::string& uploads_dir() const { return m_uploads_dir; }
  [[nodiscard]] const BrokerRest& broker() const { return m_broker; }
  [[nodiscard]] const CountryLookup& countries() const { return m_countries; }

  // Issues a session token for the user (30 days).
  [[nodiscard]] std::string issue_token(const User& u) const;
  // The user behind an "Authorization: Bearer" value; 401 when missing, invalid, expired or revoked.
  [[nodiscard]] std::expected<User, ApiError> authenticate(std::string_view authorization);

 private:
  Config m_config;
  Database m_db;
  Jwt m_jwt;
  Clock m_clock;
  Router m_router;
  std::string m_uploads_dir;
  BrokerRest m_broker;
  CountryLookup m_countries;
};

// Registers every endpoint group on the app's router.
void register_routes(App& app);

}  // namespace varnel
