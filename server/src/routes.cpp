/*
 * Puts every endpoint group on one App, then gives that app's router its body limits and per-user
 * quotas, so both of these come after the route calls.
 */
#include "app.hpp"
#include "body_limits.hpp"
#include "user_quotas.hpp"
#include "endpoints/endpoints.hpp"

namespace varnel {

void register_routes(App& app) {
  register_auth_routes(app);
  register_account_routes(app);
  register_meta_routes(app);
  register_deriv_routes(app);
  register_presence_routes(app);
  register_trading_routes(app);
  register_telegram_routes(app);
  register_support_routes(app);
  register_review_routes(app);
  register_page_routes(app);
  register_admin_user_routes(app);
  register_admin_catalogue_routes(app);
  register_admin_activity_routes(app);
  register_admin_review_routes(app);
  register_admin_settings_routes(app);
  register_admin_broker_link_routes(app);
  register_admin_sim_routes(app);
  register_dev_routes(app);
  set_body_limits(app.router());
  // The scale multiplies a quota's count, not its window: at 2, 30 beats a minute become 60.
  set_user_quotas(app.router(), app.config().user_quota_scale);
}

}  // namespace varnel
