// The control API used by tests to make the broker misbehave and to look inside it.
#include <chrono>

#include "broker.hpp"
#include "routes.hpp"
#include "ws_session.hpp"

namespace brokersim {

using nlohmann::json;

namespace {

http_response bad(const http_request& req, const std::string& message) {
  return json_response(req, http::status::bad_request, {{"error", message}});
}

std::optional<std::int64_t> int_field(const json& body, const char* name, std::int64_t lo, std::int64_t hi) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

json state(broker& b) {
  json sockets = json::array();
  std::size_t subs = 0;
  for (auto& s : b.sessions()) {
    sockets.push_back(s->describe());
    subs += s->subscriptions().size();
  }
  json markets = json::object();
  for (const auto& info : market_list()) {
    const tick t = b.market(info.code)->latest();
    markets[info.code] = {{"quote", t.quote}, {"epoch", t.epoch}};
  }
  json accounts = json::array();
  for (const auto& u : b.accounts().users()) {
    for (auto* a : b.accounts().accounts_of(u.login)) {
      accounts.push_back({{"loginid", a->loginid}, {"user", a->user}, {"demo", a->demo}, {"balance", a->balance},
                          {"open_contracts", b.accounts().open_contracts_of(a->loginid).size()},
                          {"refused_markets", a->refused_markets}});
    }
  }
  const auto& f = b.faults();
  const auto refuse_left = std::chrono::duration_cast<std::chrono::milliseconds>(
                               f.refuse_until - std::chrono::steady_clock::now()).count();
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

}  // namespace

http_response handle_control(broker& b, const http_request& req) {
  const std::string path = target_path(req.target());
  if (path == "/control/state") {
    if (req.method() != http::verb::get) return bad(req, "use GET");
    return json_response(req, http::status::ok, state(b));
  }
  if (req.method() != http::verb::post) return bad(req, "use POST");
  json body = req.body().empty() ? json::object() : json::parse(req.body(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return bad(req, "body must be a JSON object");
  auto ok = [&](json extra) {
    extra["ok"] = true;
    return json_response(req, http::status::ok, extra);
  };
  auto& f = b.faults();

  if (path == "/control/drop") return ok({{"dropped", b.drop_all_sockets()}});
  if (path == "/control/delay") {
    auto ms = int_field(body, "ms", 0, 600000);
    if (!ms) return bad(req, "ms: 0 to 600000");
    f.delay_ms = static_cast<int>(*ms);
    return ok({{"delay_ms", f.delay_ms}});
  }
  if (path == "/control/stall") {
    f.stalled = true;
    return ok({});
  }
  if (path == "/control/release") return ok({{"released", b.release_stalled()}});
  if (path == "/control/refuse") {
    auto ms = int_field(body, "ms", 0, 600000);
    if (!ms) return bad(req, "ms: 0 to 600000");
    f.refuse_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(*ms);
    return ok({{"refuse_ms", *ms}});
  }
  if (path == "/control/spike") {
    auto sym = body.find("symbol");
    if (sym == body.end() || !sym->is_string()) return bad(req, "symbol required");
    if (!b.force_spike(sym->get<std::string>())) return bad(req, "unknown symbol");
    return ok({{"quote", b.market(sym->get<std::string>())->latest().quote}});
  }
  if (path == "/control/expire-tokens") {
    auto tok = body.find("access_token");
    if (tok != body.end() && !tok->is_string()) return bad(req, "access_token must be text");
    const int n = b.oauth().expire(tok == body.end() ? std::nullopt
                                                     : std::optional<std::string_view>(tok->get_ref<const std::string&>()));
    b.mark_dirty();
    return ok({{"expired", n}});
  }
  if (path == "/control/rest-fail") {
    auto status = int_field(body, "status", 100, 599);
    auto count = int_field(body, "count", 0, 1000000);
    if (!status || !count) return bad(req, "status (100-599) and count required");
    std::string prefix = "/trading/v1/options/";
    if (auto p = body.find("path"); p != body.end()) {
      if (!p->is_string()) return bad(req, "path must be text");
      prefix = p->get<std::string>();
    }
    f.rest_fail_status = static_cast<int>(*status);
    f.rest_fail_count = static_cast<int>(*count);
    f.rest_fail_prefix = prefix;
    return ok({});
  }
  if (path == "/control/clock") {
    auto s = int_field(body, "advance_seconds", 0, 10LL * 365 * 86400);
    if (!s) return bad(req, "advance_seconds required");
    b.advance_clock(*s);
    return ok({{"now", b.now()}});
  }
  if (path.starts_with("/control/accounts/")) {
    account* a = b.accounts().find_account(path.substr(std::string_view("/control/accounts/").size()));
    if (!a) return json_response(req, http::status::not_found, {{"error", "unknown account"}});
    if (auto v = body.find("balance"); v != body.end()) {
      if (!v->is_number() || v->get<double>() < 0) return bad(req, "balance must be a number >= 0");
      a->balance = round2(v->get<double>());
    }
    if (auto v = body.find("refused_markets"); v != body.end()) {
      if (!v->is_array()) return bad(req, "refused_markets must be a list");
      std::set<std::string> markets;
      for (const auto& m : *v) {
        if (!m.is_string() || !find_market(m.get<std::string>())) return bad(req, "unknown market in refused_markets");
        markets.insert(m.get<std::string>());
      }
      a->refused_markets = std::move(markets);
    }
    b.mark_dirty();
    b.notify_balance(a->user, a->loginid);
    return ok({{"loginid", a->loginid}, {"balance", a->balance}, {"refused_markets", a->refused_markets}});
  }
  if (path == "/control/reset") {
    b.reset();
    return ok({});
  }
  return json_response(req, http::status::not_found, {{"error", "unknown control endpoint"}});
}

}  // namespace brokersim
