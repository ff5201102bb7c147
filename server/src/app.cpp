#include "app.hpp"

#include <stdexcept>

namespace varnel {

namespace {
constexpr int64_t k_token_lifetime = 30 * 24 * 3600;
constexpr int64_t k_viewing_lifetime = 15 * 60;
// A broker link waits this long at most for the broker to confirm the accounts.
constexpr std::chrono::seconds k_broker_timeout{5};

BrokerEndpoint broker_endpoint(const Config& c) {
  auto e = parse_broker_url(c.broker_rest);
  if (!e) throw std::runtime_error("--broker-rest: " + e.error());
  return *e;
}
}  // namespace

App::App(Config config, std::string jwt_secret)
    : m_config(std::move(config)),
      m_db(m_config.database_address()),
      m_jwt(std::move(jwt_secret)),
      m_router(*this),
      m_limiter(m_db.dialect() == Dialect::postgres ? &m_db : nullptr),
      m_workers(m_config.hash_threads, static_cast<std::size_t>(m_config.hash_queue)),
      m_uploads_dir(m_config.data_dir + "/uploads/reviews"),
      m_broker(broker_endpoint(m_config), m_config.broker_app_id, k_broker_timeout) {}

std::string App::issue_token(const User& u) const {
  const int64_t now = m_clock.now();
  return m_jwt.sign(TokenClaims{u.id, u.token_version, now, now + k_token_lifetime});
}

std::string App::issue_viewing_token(const User& u, int64_t operator_id) const {
  const int64_t now = m_clock.now();
  return m_jwt.sign(TokenClaims{u.id, u.token_version, now, now + k_viewing_lifetime, operator_id});
}

std::expected<Caller, ApiError> App::authenticate(std::string_view authorization) {
  constexpr std::string_view prefix = "Bearer ";
  if (authorization.size() <= prefix.size() || authorization.substr(0, prefix.size()) != prefix)
    return std::unexpected(ApiError{401, "unauthorized", "Please sign in to continue"});
  auto claims = m_jwt.verify(authorization.substr(prefix.size()), m_clock.now());
  if (!claims) {
    if (claims.error() == TokenError::expired)
      return std::unexpected(
          ApiError{401, "token_expired", "Your session has expired - please sign in again"});
    return std::unexpected(ApiError{401, "unauthorized", "Please sign in again"});
  }
  auto user = find_user_by_id(m_db.conn(), claims->user_id);
  // A deleted account or a changed password ends every earlier session.
  if (!user || user->token_version != claims->token_version)
    return std::unexpected(ApiError{401, "unauthorized", "Please sign in again"});
  if (claims->viewer_id != 0) {
    auto viewer = find_user_by_id(m_db.conn(), claims->viewer_id);
    if (!viewer || viewer->role != "admin" || viewer->suspended() || user->role == "admin")
      return std::unexpected(ApiError{401, "viewing_ended", "Viewing as this user has ended"});
  }
  return Caller{std::move(*user), claims->viewer_id};
}

}  // namespace varnel
