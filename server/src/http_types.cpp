/*
 * Builds JSON responses, replacing invalid UTF-8 in strings instead of throwing on it.
 */
#include "http_types.hpp"

namespace varnel {

HttpResponse json_response(const nlohmann::json& body, unsigned status) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

}  // namespace varnel
