// Development view and control of the password hashing pool, so tests can hold hashing busy and
// see that other requests are still answered, and a view of the connection and large-read counts,
// so tests can wait until held connections are counted.
#include "address_key.hpp"
#include "app.hpp"
#include "endpoints.hpp"

namespace varnel {

namespace {

nlohmann::json stats_json(const WorkerPool::Stats& s) {
  return {{"threads", s.threads},
          {"queue_limit", s.queue_limit},
          {"queued", s.queued},
          {"running", s.running},
          {"paused", s.paused}};
}

HttpResponse stats(Context& ctx) { return ok(stats_json(ctx.app().workers().stats())); }

HttpResponse pause(Context& ctx) {
  ctx.app().workers().set_paused(ctx.fields().boolean("paused"));
  return ok(stats_json(ctx.app().workers().stats()));
}

// `connections` of the address given (as its address key), and the large reads under way.
HttpResponse traffic(Context& ctx) {
  const auto address = ctx.query("address");
  return ok({{"connections", address ? ctx.app().gate().connections(address_key(*address)) : 0},
             {"large_reads", ctx.app().gate().large_reads()}});
}

}  // namespace

void register_dev_worker_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/dev/workers", Access::dev, stats);
  r.add("POST", "/dev/workers/pause", Access::dev, pause);
  r.add("GET", "/dev/traffic", Access::dev, traffic);
}

}  // namespace varnel
