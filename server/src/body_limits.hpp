#pragma once

namespace varnel {

class Router;

// Gives the routes whose bodies may be longer than the small default their own limit. Called once
// every route is registered.
void set_body_limits(Router& router);

}  // namespace varnel
