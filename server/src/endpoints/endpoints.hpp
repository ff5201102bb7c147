#pragma once

namespace varnel {

class App;

void register_auth_routes(App& app);
void register_account_routes(App& app);
void register_meta_routes(App& app);
void register_deriv_routes(App& app);
void register_presence_routes(App& app);
void register_trading_routes(App& app);
void register_telegram_routes(App& app);
void register_support_routes(App& app);
void register_review_routes(App& app);
void register_page_routes(App& app);
void register_dev_routes(App& app);
// The operator console, one group per page.
void register_admin_user_routes(App& app);
void register_admin_catalogue_routes(App& app);
void register_admin_activity_routes(App& app);  // overview, analytics and broadcasts
void register_admin_review_routes(App& app);
void register_admin_settings_routes(App& app);
void register_admin_broker_link_routes(App& app);
void register_admin_sim_routes(App& app);
void register_dev_community_routes(App& app);  // support replies, Telegram, reviews, demo triggers
void register_dev_worker_routes(App& app);     // the password hashing pool

}  // namespace varnel
