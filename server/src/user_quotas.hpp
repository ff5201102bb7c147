#pragma once

namespace varnel {

class Router;

// Gives the routes a signed-in user can call over and over their per-user quotas, each allowing
// `scale` times its count. Called once every route is registered.
void set_user_quotas(Router& router, int scale = 1);

}  // namespace varnel
