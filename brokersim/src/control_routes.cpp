// The control API used by tests to make the broker misbehave and to look inside it.
#include <chrono>
#include <functional>

#include "broker.hpp"
#include "routes.hpp"
#include "ws_session.hpp"

namespace brokersim {

using nlohmann::json;

namespace {

Response bad(const Request& req, const std::string& message) {
  return json_response(req, http::status::bad_request, {{"error", message}});
}

// Missing, not an integer and out of range all give nullopt, so a caller needs one test. A value
// such as 5.0 is refused, because JSON parsing makes it a floating-point number.
std::optional<std::int64_t> int_field(const json& body, const char* name, std::int64_t lo, std::int64_t hi) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

json state(Broker& b) {
  json sockets = json::array();
  std::size_t subs = 0;
  for (auto& s : b.sessions()) {
    sockets.push_back(s->describe());
    subs += s->subscriptions().size();
  }
  json markets = json::object();
  for (const auto& info : market_list()) {
    // The broker builds its markets from this same list, so the lookup finds each code.
    const Tick t = b.market(info.code)->latest();
    markets[info.code] = {{"quote", t.quote}, {"epoch", t.epoch}};
  }
  json accounts = json::array();
  for (const auto& u : b.accounts().users()) {
    for (auto* a : b.accounts().accounts_of(u.login)) {
      // Every contract the account bought, so a client test can check its own records against them.
      json contracts = json::array();
      for (const Contract* c : b.accounts().contracts_of(a->loginid)) {
        contracts.push_back(
            {{"contract_id", c->id}, {"symbol", c->symbol}, {"open", c->is_open()}, {"profit", c->profit}});
      }
      accounts.push_back({{"loginid", a->loginid},
                          {"user", a->user},
                          {"demo", a->demo},
                          {"balance", a->balance},
                          {"open_contracts", b.accounts().open_contracts_of(a->loginid).size()},
                          {"refused_markets", a->refused_markets},
                          {"contracts", contracts}});
    }
  }
  const auto& f = b.faults();
  // Negative once the refusal has run out, and for the default time point; the answer below shows
  // 0 then.
  const auto refuse_left =
      std::chrono::duration_cast<std::chrono::milliseconds>(f.refuse_until - std::chrono::steady_clock::now())
          .count();
  return {{"open_sockets", sockets.size()},
          {"subscriptions", subs},
          {"sockets", sockets},
          {"faults",
           {{"delay_ms", f.delay_ms},
            {"stalled", f.stalled},
            {"stalled_answers", b.stalled_count()},
            {"refuse_ms_left", std::max<std::int64_t>(0, refuse_left)},
            {"rest_fail_status", f.rest_fail_status},
            {"rest_fail_count", f.rest_fail_count}}},
          {"access_tokens", b.oauth().access_token_count()},
          {"markets", markets},
          {"accounts", accounts}};
}

// One control call: the broker, the request, its JSON body and the path parts matched by "*".
struct ControlCall {
  // These are references into handle_control()'s locals and arguments, so a handler must finish
  // with them before it returns and must not store the call.
  Broker& b;
  const Request& req;
  const json& body;
  const std::vector<std::string>& params;

  // Takes its own copy to add the flag to. ok({}) passes a null value, which operator[] turns into
  // an object.
  Response ok(json extra) const {
    extra["ok"] = true;
    return json_response(req, http::status::ok, extra);
  }
  // The qualified name is needed: a plain bad() here would find this member instead of the free
  // function.
  Response bad(const std::string& message) const { return brokersim::bad(req, message); }
};

using ControlRoute = std::function<Response(const ControlCall&)>;

// Handlers capture nothing and reach the broker through the call, which lets one table serve all
// requests. Each checks its fields itself and answers 400 for a bad one.
common::RouteTable<ControlRoute> control_routes() {
  common::RouteTable<ControlRoute> routes;
  routes.add("POST", "/control/drop",
             [](const ControlCall& c) { return c.ok({{"dropped", c.b.drop_all_sockets()}}); });
  routes.add("POST", "/control/delay", [](const ControlCall& c) {
    auto ms = int_field(c.body, "ms", 0, 600000);
    if (!ms) return c.bad("ms: 0 to 600000");
    // The range check above keeps the value within an int.
    c.b.faults().delay_ms = static_cast<int>(*ms);
    return c.ok({{"delay_ms", c.b.faults().delay_ms}});
  });
  routes.add("POST", "/control/stall", [](const ControlCall& c) {
    c.b.faults().stalled = true;
    return c.ok({});
  });
  // The count is of callbacks taken off the hold; with a delay set they are still on their way
  // when this answer is made.
  routes.add("POST", "/control/release",
             [](const ControlCall& c) { return c.ok({{"released", c.b.release_stalled()}}); });
  routes.add("POST", "/control/refuse", [](const ControlCall& c) {
    auto ms = int_field(c.body, "ms", 0, 600000);
    if (!ms) return c.bad("ms: 0 to 600000");
    // Each call replaces the earlier end time, so sending 0 ends a refusal at once.
    c.b.faults().refuse_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(*ms);
    return c.ok({{"refuse_ms", *ms}});
  });
  routes.add("POST", "/control/spike", [](const ControlCall& c) {
    auto sym = c.body.find("symbol");
    if (sym == c.body.end() || !sym->is_string()) return c.bad("symbol required");
    if (!c.b.force_spike(sym->get<std::string>())) return c.bad("unknown symbol");
    // Read after force_spike() has run its tick, so the quote is the one that tick produced. The
    // lookup cannot fail, since force_spike() has just found the same code.
    return c.ok({{"quote", c.b.market(sym->get<std::string>())->latest().quote}});
  });
  routes.add("POST", "/control/expire-tokens", [](const ControlCall& c) {
    auto tok = c.body.find("access_token");
    if (tok != c.body.end() && !tok->is_string()) return c.bad("access_token must be text");
    // Without a token in the body, nullopt is passed. The view points into the request body, which
    // outlives the call.
    const int n = c.b.oauth().expire(
        tok == c.body.end() ? std::nullopt
                            : std::optional<std::string_view>(tok->get_ref<const std::string&>()));
    // Token state is part of the saved file, so the change has to be flagged.
    c.b.mark_dirty();
    return c.ok({{"expired", n}});
  });
  routes.add("POST", "/control/rest-fail", [](const ControlCall& c) {
    auto status = int_field(c.body, "status", 100, 599);
    auto count = int_field(c.body, "count", 0, 1000000);
    if (!status || !count) return c.bad("status (100-599) and count required");
    // The default covers paths below this one; a given path is also matched as a prefix, so an
    // empty text matches every path.
    std::string prefix = "/trading/v1/options/";
    if (auto p = c.body.find("path"); p != c.body.end()) {
      if (!p->is_string()) return c.bad("path must be text");
      prefix = p->get<std::string>();
    }
    // Written only once all fields have passed, so a refused request leaves the earlier fault in
    // place. With status 503 and count 2, take_rest_failure() returns 503 for the next two
    // matching paths and nothing for the third; count 0 switches the fault off.
    auto& f = c.b.faults();
    f.rest_fail_status = static_cast<int>(*status);
    f.rest_fail_count = static_cast<int>(*count);
    f.rest_fail_prefix = prefix;
    return c.ok({});
  });
  routes.add("POST", "/control/clock", [](const ControlCall& c) {
    auto s = int_field(c.body, "advance_seconds", 0, 10LL * 365 * 86400);
    if (!s) return c.bad("advance_seconds required");
    // Steps add up over calls: 60 and then 120 put the clock 180 seconds ahead. The lower bound of
    // 0 keeps this endpoint from turning it back; reset() clears the offset.
    c.b.advance_clock(*s);
    return c.ok({{"now", c.b.now()}});
  });
  routes.add("POST", "/control/accounts/*", [](const ControlCall& c) {
    Account* a = c.b.accounts().find_account(c.params.at(0));
    if (!a) return json_response(c.req, http::status::not_found, {{"error", "unknown account"}});
    if (auto v = c.body.find("balance"); v != c.body.end()) {
      if (!v->is_number() || v->get<double>() < 0) return c.bad("balance must be a number >= 0");
      // Rounded to cents, as settle() does, so 12.345678 is stored as 12.35.
      a->balance = round2(v->get<double>());
    }
    if (auto v = c.body.find("refused_markets"); v != c.body.end()) {
      if (!v->is_array()) return c.bad("refused_markets must be a list");
      // The list replaces the old set rather than adding to it, so an empty list lifts all
      // refusals. Names are gathered in a local first, and an unknown one leaves the old set as it
      // was.
      std::set<std::string> markets;
      for (const auto& m : *v) {
        if (!m.is_string() || !find_market(m.get<std::string>()))
          return c.bad("unknown market in refused_markets");
        markets.insert(m.get<std::string>());
      }
      a->refused_markets = std::move(markets);
    }
    c.b.mark_dirty();
    c.b.notify_balance(a->user, a->loginid);
    return c.ok({{"loginid", a->loginid}, {"balance", a->balance}, {"refused_markets", a->refused_markets}});
  });
  routes.add("POST", "/control/reset", [](const ControlCall& c) {
    c.b.reset();
    return c.ok({});
  });
  return routes;
}

}  // namespace

Response handle_control(Broker& b, const Request& req) {
  // Built on the first call and then reused.
  static const auto routes = control_routes();
  const std::string path = common::target_path(req.target());
  // Answered ahead of the table, which holds only POST routes.
  if (path == "/control/state") {
    if (req.method() != http::verb::get) return bad(req, "use GET");
    return json_response(req, http::status::ok, state(b));
  }
  if (req.method() != http::verb::post) return bad(req, "use POST");
  // With exceptions turned off, a syntax error yields a discarded value that the next line
  // catches. An empty body counts as an empty object, so endpoints without fields can be called
  // with no body.
  json body = req.body().empty() ? json::object() : json::parse(req.body(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return bad(req, "body must be a JSON object");
  const auto match = routes.match("POST", path);
  if (!match.entry)
    return json_response(req, http::status::not_found, {{"error", "unknown control endpoint"}});
  // For /control/accounts/CR100001 the params hold CR100001, the part that matched the star.
  return (*match.entry)(ControlCall{b, req, body, match.params});
}

}  // namespace brokersim
