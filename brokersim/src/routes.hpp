#pragma once
#include <optional>

#include "http_util.hpp"

namespace brokersim {

class broker;

// Each answers the requests of its own paths and nullopt for any other path.
std::optional<http_response> handle_rest(broker& b, const http_request& req);
std::optional<http_response> handle_oauth(broker& b, const http_request& req);
// Everything under /control/ (the caller has checked that the control API is on and the peer is local).
http_response handle_control(broker& b, const http_request& req);

}  // namespace brokersim
