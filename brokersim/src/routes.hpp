#pragma once
#include <functional>
#include <string>
#include <vector>

#include "http_util.hpp"
#include "varnel/common/route_table.hpp"

namespace brokersim {

class Broker;

// A REST or OAuth route: the request and the path parts matched by "*" in its pattern.
using Route = std::function<Response(Broker& b, const Request& req, const std::vector<std::string>& params)>;
using Routes = common::RouteTable<Route>;

// The broker's REST account endpoints and its OAuth endpoints, each with the answer for a known
// path asked with the wrong method.
void add_rest_routes(Routes& routes);
void add_oauth_routes(Routes& routes);
// Everything under /control/ (the caller has checked that the control API is on and the peer is local).
Response handle_control(Broker& b, const Request& req);

}  // namespace brokersim
