/*
 * Builds the state one server shares between its request handlers, and turns users into signed
 * tokens and tokens back into users. A request's "Bearer" value is first checked by signature and
 * expiry, and only then are its ids and version numbers compared with the user rows in the
 * database. Issuing copies the current versions into the claims, so raising a stored version ends
 * the tokens that carry the old one.
 */
#include "app.hpp"

#include <stdexcept>

namespace varnel {

namespace {
constexpr int64_t k_token_lifetime = 30 * 24 * 3600;
// An operator's token is worth more to a thief; it is kept short and renewed while in use.
constexpr int64_t k_operator_token_lifetime = 12 * 3600;
constexpr int64_t k_viewing_lifetime = 15 * 60;
constexpr std::string_view k_bearer = "Bearer ";

std::optional<std::string_view> bearer_token(std::string_view authorization) {
  // A bare "Bearer " with nothing after it counts as no token. The result is a view into the
  // caller's text, so it must not outlive that text.
  if (authorization.size() <= k_bearer.size() || authorization.substr(0, k_bearer.size()) != k_bearer)
    return std::nullopt;
  return authorization.substr(k_bearer.size());
}
// A broker link waits this long at most for the broker to confirm the accounts.
constexpr std::chrono::seconds k_broker_timeout{5};

BrokerEndpoint broker_endpoint(const Config& c) {
  auto e = parse_broker_url(c.broker_rest);
  if (!e) throw std::runtime_error("--broker-rest: " + e.error());
  return *e;
}
}  // namespace

// The parameter is moved from first, so later members read m_config and depend on its being
// declared ahead of them. A broker address that does not parse throws out of this constructor.
App::App(Config config, std::string jwt_secret)
    : m_config(std::move(config)),
      m_db(m_config.database_address()),
      m_jwt(std::move(jwt_secret)),
      m_router(*this),
      m_limiter(m_db.dialect() == Dialect::postgres ? &m_db : nullptr),
      m_gate(TrafficGate::Caps{m_config.max_connections_per_address, m_config.max_large_reads,
                               m_config.max_large_reads_per_address}),
      m_workers(m_config.hash_threads, static_cast<std::size_t>(m_config.hash_queue)),
      m_uploads_dir(m_config.data_dir + "/uploads/reviews"),
      m_broker(broker_endpoint(m_config), m_config.broker_app_id, k_broker_timeout) {}

std::string App::issue_token(const User& u) const {
  const int64_t now = m_clock.now();
  const int64_t lifetime = u.role == "admin" ? k_operator_token_lifetime : k_token_lifetime;
  return m_jwt.sign(TokenClaims{u.id, u.token_version, now, now + lifetime});
}

std::string App::issue_viewing_token(const User& u, const User& viewer) const {
  const int64_t now = m_clock.now();
  // The token names the viewed user as its subject and the operator as its viewer, with the
  // versions of both, so a change on either side ends the viewing.
  return m_jwt.sign(TokenClaims{u.id, u.token_version, now, now + k_viewing_lifetime, viewer.id,
                                viewer.token_version, viewer.viewing_version});
}

bool App::bears_current_token(std::string_view authorization) const {
  const auto token = bearer_token(authorization);
  return token && m_jwt.verify(*token, m_clock.now()).has_value();
}

std::expected<Caller, ApiError> App::authenticate(std::string_view authorization) {
  const auto token = bearer_token(authorization);
  if (!token) return std::unexpected(ApiError{401, "unauthorized", "Please sign in to continue"});
  const int64_t now = m_clock.now();
  const ApiError expired{401, "token_expired", "Your session has expired - please sign in again"};
  auto claims = m_jwt.verify(*token, now);
  if (!claims) {
    if (claims.error() == TokenError::expired) return std::unexpected(expired);
    return std::unexpected(ApiError{401, "unauthorized", "Please sign in again"});
  }
  auto user = find_user_by_id(m_db.conn(), claims->user_id);
  // A deleted account, a changed password or a sign-out ends every earlier session.
  if (!user || user->token_version != claims->token_version)
    return std::unexpected(ApiError{401, "unauthorized", "Please sign in again"});
  // Also a token issued before the user became an operator lasts no longer than an operator's.
  if (claims->viewer_id == 0 && user->role == "admin" && now >= claims->issued_at + k_operator_token_lifetime)
    return std::unexpected(expired);
  // The operator's row is read again on each request, so losing the role or being suspended takes
  // effect before the token expires. A viewed user who has become an operator ends the viewing
  // too.
  if (claims->viewer_id != 0) {
    auto viewer = find_user_by_id(m_db.conn(), claims->viewer_id);
    if (!viewer || viewer->role != "admin" || viewer->suspended() || user->role == "admin" ||
        viewer->token_version != claims->viewer_token_version ||
        viewer->viewing_version != claims->viewing_version)
      return std::unexpected(ApiError{401, "viewing_ended", "Viewing as this user has ended"});
  }
  return Caller{std::move(*user), claims->viewer_id};
}

}  // namespace varnel
