#include "body_limits.hpp"

#include <cstdint>

#include "router.hpp"

namespace varnel {

namespace {

constexpr std::uint64_t k_kib = 1024;

struct RouteLimit {
  const char* method;
  const char* pattern;
  std::uint64_t bytes;
};

// Everything else takes k_default_body_limit (16 KiB): small JSON objects. A limit leaves room for
// its longest field written entirely in JSON escapes.
constexpr RouteLimit k_limits[] = {
    {"POST", "/api/reviews/submit", 8 * k_kib* k_kib},     // a photo of up to 5 MB in a multipart form
    {"POST", "/api/sim/settle", 256 * k_kib},              // up to 1000 results
    {"POST", "/api/support/send", 64 * k_kib},             // a message of up to 4000 bytes
    {"POST", "/api/telemetry", 64 * k_kib},                // details of up to 16 KiB
    {"POST", "/dev/documents/*/version", 1024 * k_kib},    // a document of up to 200 000 bytes
    {"POST", "/dev/broadcasts", 64 * k_kib},               // a body of up to 10 000 bytes
    {"POST", "/dev/support/reply", 64 * k_kib},            // an answer of up to 4000 bytes
    {"POST", "/dev/reviews/moderate", 64 * k_kib},         // a reply of up to 4000 bytes
    {"POST", "/api/admin/settings/update", 2048 * k_kib},  // both documents of up to 200 KiB each
    {"POST", "/api/admin/broadcasts/create", 64 * k_kib},  // a body of up to 4000 bytes
    {"POST", "/api/admin/broadcasts/update", 64 * k_kib},
    {"POST", "/api/admin/reviews/reply", 64 * k_kib},    // a reply of up to 4000 bytes
    {"POST", "/api/admin/products/create", 64 * k_kib},  // a description of up to 2000 bytes
    {"POST", "/api/admin/products/update", 64 * k_kib},
};

}  // namespace

void set_body_limits(Router& router) {
  for (const auto& l : k_limits) router.set_body_limit(l.method, l.pattern, l.bytes);
}

}  // namespace varnel
