#pragma once
// How a request is refused, the same way in both servers: a handler (or any helper it calls, at any
// depth) throws a Refusal that already holds the answer the client sees; the router catches it in
// one place and sends it. Helpers that merely may not find or accept something return
// std::optional or std::expected and let the handler decide whether that refuses the request.
//
// Throwing was chosen over returning std::expected from every handler because the server checks
// request fields deep inside shared validators (dozens of them); carrying an expected through each
// of those layers would add a check at every call without changing a byte of what clients see.
#include <string>
#include <utility>
#include <vector>

namespace varnel::common {

struct Refusal {
  unsigned status = 400;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the server's usual ones
};

[[noreturn]] inline void refuse(Refusal refusal) { throw std::move(refusal); }

}  // namespace varnel::common
