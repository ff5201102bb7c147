/*
 * Turns one WebSocket text frame into one call and its answer. handle_message parses the frame,
 * checks the envelope fields, picks the first entry of the calls table whose name is a key of the
 * request and runs its handler with a CallContext. A handler returns a JSON body or an ApiError;
 * handle_message adds echo_req and req_id and passes the result to the session. Handlers that
 * stream also register a Subscription there, which the session then feeds with later messages.
 */
#include "ws_calls.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "broker.hpp"
#include "crypto.hpp"
#include "ws_call_util.hpp"
#include "ws_session.hpp"

namespace brokersim {

using nlohmann::json;

// For {"ticks":"X","subscribe":1,"req_id":7} the key is {"ticks":"X"}, so the same request with
// req_id 8 finds the first subscription. The fields are erased from a copy because the caller
// still needs the whole request for echo_req.
std::string request_key(const json& req) {
  json copy = req;
  copy.erase("req_id");
  copy.erase("subscribe");
  copy.erase("passthrough");
  return copy.dump();  // object keys are kept sorted
}

std::string price_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

std::string money_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Takes 60, 60.0 and "60" alike. 60.5, "60s", " 60" and an empty text give nullopt.
std::optional<std::int64_t> as_integer(const json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 9e15 lies just below 2^53 (about 9.007e15), up to which a double holds whole numbers
    // exactly. The bound also keeps the cast within the range of int64.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
    return std::nullopt;
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    std::int64_t out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars stops at the first character it cannot use, so the end pointer has to be
    // compared: "60s" yields 60 but leaves p at the "s". A number too large for int64 shows up in
    // ec.
    if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return out;
  }
  return std::nullopt;
}

std::optional<double> as_number(const json& v) {
  if (v.is_number()) {
    const double d = v.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    double out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars reads "inf" and "nan" as numbers, so the isfinite test is needed to turn them
    // away.
    if (ec == std::errc() && p == s.data() + s.size() && !s.empty() && std::isfinite(out)) return out;
  }
  return std::nullopt;
}

// ask, bid and quote carry the same value. WsSession::on_tick writes the same fields directly as
// text, so a change to this body has to be made there too.
json tick_body(const MarketSeries& m, const Tick& t, const std::string& stream_id) {
  json body = {{"ask", t.quote}, {"bid", t.quote},   {"epoch", t.epoch},
               {"pip_size", 3},  {"quote", t.quote}, {"symbol", m.info().code}};
  if (!stream_id.empty()) body["id"] = stream_id;
  return body;
}

// Prices go out as three-decimal text here, while the candle list of ticks_history holds plain
// numbers. epoch is the time passed in by the caller, open_time the candle's own epoch.
json ohlc_body(const MarketSeries& m, const Candle& c, int granularity, std::int64_t epoch,
               const std::string& stream_id) {
  json body = {{"close", price_text(c.close)}, {"epoch", epoch},
               {"granularity", granularity},   {"high", price_text(c.high)},
               {"low", price_text(c.low)},     {"open", price_text(c.open)},
               {"open_time", c.epoch},         {"pip_size", 3},
               {"symbol", m.info().code}};
  if (!stream_id.empty()) body["id"] = stream_id;
  return body;
}

namespace {

CallResult call_ticks(CallContext& c) {
  // The key is sure to exist, since handle_message chose this handler by finding it. Reading a
  // const json with [] requires that.
  const json& sym = c.req["ticks"];
  if (!sym.is_string()) return std::unexpected(invalid_input("ticks"));
  auto* m = c.b.market(sym.get<std::string>());
  if (!m)
    return std::unexpected(ApiError{"InvalidSymbol", "Symbol " + sym.get<std::string>() + " is invalid."});
  json msg = {{"msg_type", "tick"}};
  std::string id;
  if (c.subscribe) {
    const std::string key = request_key(c.req);
    // A repeated request is refused before anything is added, so the first stream carries on
    // unchanged.
    if (c.s.find_by_key(key)) {
      return std::unexpected(
          ApiError{"AlreadySubscribed", "You are already subscribed to " + m->info().code});
    }
    id = random_stream_id();
    c.s.add_subscription(
        {id, "ticks", key, m->info().code, 0, 0, false, c.req, c.req.value("req_id", json()), {}});
    msg["subscription"] = {{"id", id}};
  }
  msg["tick"] = tick_body(*m, m->latest(), id);
  return msg;
}

// Every field is checked before the subscription is made, so a request refused for a bad field
// leaves no stream behind.
CallResult call_ticks_history(CallContext& c) {
  const json& sym = c.req["ticks_history"];
  if (!sym.is_string()) return std::unexpected(invalid_input("ticks_history"));
  auto* m = c.b.market(sym.get<std::string>());
  if (!m)
    return std::unexpected(ApiError{"InvalidSymbol", "Symbol " + sym.get<std::string>() + " is invalid."});

  std::string style = "ticks";
  if (c.req.contains("style")) {
    if (!c.req["style"].is_string()) return std::unexpected(invalid_input("style"));
    style = c.req["style"].get<std::string>();
    if (style != "ticks" && style != "candles") return std::unexpected(invalid_input("style"));
  }
  std::int64_t granularity = 60;
  if (c.req.contains("granularity")) {
    auto g = as_integer(c.req["granularity"]);
    if (!g) return std::unexpected(invalid_input("granularity"));
    granularity = *g;
  }
  // Only candles depend on the granularity. With style "ticks" it must still be a whole number but
  // has no effect on the answer.
  if (style == "candles" && !valid_granularity(granularity)) {
    return std::unexpected(ApiError{"InvalidGranularity", "Granularity is not valid."});
  }
  std::int64_t count = 5000;
  if (c.req.contains("count")) {
    auto n = as_integer(c.req["count"]);
    // Values out of range are refused, not clamped: 5000 passes, 0 and 5001 do not.
    if (!n || *n < 1 || *n > 5000) return std::unexpected(invalid_input("count"));
    count = *n;
  }
  // Stays empty when `end` is missing or "latest"; any other value has to be a whole number.
  std::optional<std::int64_t> end;
  if (c.req.contains("end")) {
    const json& e = c.req["end"];
    if (!(e.is_string() && e.get<std::string>() == "latest")) {
      end = as_integer(e);
      if (!end) return std::unexpected(invalid_input("end"));
    }
  }

  json msg;
  std::string id;
  if (c.subscribe) {
    const std::string key = request_key(c.req);
    // The key also covers style, granularity, count and end, so a request that differs only in
    // count opens a second stream for the same symbol.
    if (c.s.find_by_key(key)) {
      return std::unexpected(
          ApiError{"AlreadySubscribed", "You are already subscribed to " + m->info().code});
    }
    id = random_stream_id();
    const int g = static_cast<int>(granularity);
    if (style == "candles") m->forming(g);  // start following the forming candle from now on
    c.s.add_subscription({id,
                          style == "candles" ? "candles" : "history",
                          key,
                          m->info().code,
                          style == "candles" ? g : 0,
                          0,
                          false,
                          c.req,
                          c.req.value("req_id", json()),
                          {}});
  }
  if (style == "candles") {
    json list = json::array();
    for (const auto& k : m->candles(static_cast<int>(granularity), static_cast<std::size_t>(count), end)) {
      list.push_back(
          {{"epoch", k.epoch}, {"open", k.open}, {"high", k.high}, {"low", k.low}, {"close", k.close}});
    }
    msg = {{"msg_type", "candles"}, {"candles", list}, {"pip_size", 3}};
  } else {
    json prices = json::array(), times = json::array();
    for (const auto& t : m->recent_ticks(static_cast<std::size_t>(count), end)) {
      prices.push_back(t.quote);
      times.push_back(t.epoch);
    }
    msg = {{"msg_type", "history"}, {"history", {{"prices", prices}, {"times", times}}}, {"pip_size", 3}};
  }
  // This has to come last, because both branches above assign msg as a whole. A non-empty id means
  // that a stream was registered.
  if (!id.empty()) msg["subscription"] = {{"id", id}};
  return msg;
}

CallResult call_contracts_for(CallContext& c) {
  const json& sym = c.req["contracts_for"];
  if (!sym.is_string()) return std::unexpected(invalid_input("contracts_for"));
  auto* m = c.b.market(sym.get<std::string>());
  if (!m)
    return std::unexpected(ApiError{"InvalidSymbol", "Symbol " + sym.get<std::string>() + " is invalid."});
  json available = json::array();
  // On an account socket the answer is the account's: a market it may not trade offers no contracts.
  const Account* acc =
      c.s.kind() == SocketKind::public_feed ? nullptr : c.b.accounts().find_account(c.s.loginid());
  // A public socket, or one whose account is not found, is offered both types. A refused market
  // gives an empty list with hit_count 0, not an error.
  const bool offered = !acc || !acc->refused_markets.contains(m->info().code);
  for (const char* type : {"MULTUP", "MULTDOWN"}) {
    if (!offered) break;
    available.push_back(
        {{"contract_type", type},
         {"contract_category", "multiplier"},
         {"contract_category_display", "Multiply Up/Multiply Down"},
         {"contract_display", std::string(type) == "MULTUP" ? "Multiply Up" : "Multiply Down"},
         {"underlying_symbol", m->info().code},
         {"market", "synthetic_index"},
         {"submarket", "crash_index"},
         {"min_stake", money_text(Broker::min_stake)},
         {"max_stake", money_text(Broker::max_stake)},
         {"multiplier_range", m->info().multipliers}});
  }
  return json{{"msg_type", "contracts_for"},
              {"contracts_for",
               {{"available", available}, {"hit_count", available.size()}, {"spot", m->latest().quote}}}};
}

CallResult call_forget(CallContext& c) {
  const json& id = c.req["forget"];
  if (!id.is_string()) return std::unexpected(invalid_input("forget"));
  // An unknown id is not an error; the answer is then 0.
  const bool removed = c.s.remove_subscription(id.get<std::string>());
  return json{{"msg_type", "forget"}, {"forget", removed ? 1 : 0}};
}

CallResult call_forget_all(CallContext& c) {
  std::vector<std::string> types;
  const json& t = c.req["forget_all"];
  if (t.is_string()) {
    types.push_back(t.get<std::string>());
  } else if (t.is_array()) {
    for (const auto& e : t) {
      if (!e.is_string()) return std::unexpected(invalid_input("forget_all"));
      types.push_back(e.get<std::string>());
    }
  } else {
    return std::unexpected(invalid_input("forget_all"));
  }
  auto matches = [&](const Subscription& s) {
    for (const auto& type : types) {
      // A stream opened by ticks_history with style "ticks" has the type "history" but delivers
      // tick messages, so forgetting "ticks" ends it as well.
      if (type == s.type || (type == "ticks" && s.type == "history")) return true;
    }
    return false;
  };
  json removed = json::array();
  // The ids are gathered first and removed in a second loop, so the subscriptions do not change
  // while they are being walked. The same list serves as the answer.
  for (const auto& [id, sub] : c.s.subscriptions()) {
    if (matches(sub)) removed.push_back(id);
  }
  for (const auto& id : removed) c.s.remove_subscription(id.get<std::string>());
  return json{{"msg_type", "forget_all"}, {"forget_all", removed}};
}

using Handler = CallResult (*)(CallContext&);
struct CallEntry {
  const char* name;
  Handler fn;
  bool streams;  // whether `subscribe` 1 is meaningful
};

// The order decides when a request holds several of these keys: the first entry found wins, so a
// request with both "buy" and "ping" is a buy. Names match whole keys, so "ticks" does not catch
// "ticks_history".
const CallEntry calls[] = {
    {"ticks_history", call_ticks_history, true},
    {"ticks", call_ticks, true},
    {"proposal_open_contract", call_open_contract, true},
    {"proposal", call_proposal, true},
    {"buy", call_buy, false},
    {"sell", call_sell, false},
    {"balance", call_balance, true},
    {"portfolio", call_portfolio, false},
    {"contracts_for", call_contracts_for, false},
    {"forget_all", call_forget_all, false},
    {"forget", call_forget, false},
    {"ping", [](CallContext&) -> CallResult { return json{{"msg_type", "ping"}, {"ping", "pong"}}; }, false},
    {"time",
     [](CallContext& c) -> CallResult { return json{{"msg_type", "time"}, {"time", c.b.wall_now()}}; },
     false},
};

// A null echo or req_id is left out of the message, as for a malformed frame, which has nothing to
// echo.
json error_answer(const json& echo, const json& req_id, const std::string& msg_type, const ApiError& e) {
  json msg = {{"error", {{"code", e.code}, {"message", e.message}}}, {"msg_type", msg_type}};
  if (!echo.is_null()) msg["echo_req"] = echo;
  if (!req_id.is_null()) msg["req_id"] = req_id;
  return msg;
}

}  // namespace

void handle_message(Broker& b, WsSession& s, std::string_view text) {
  // With exceptions turned off, bad JSON comes back as a discarded value. Valid JSON that is not
  // an object, such as [1], is refused in the same way.
  json req = json::parse(text, nullptr, false);
  if (req.is_discarded() || !req.is_object()) {
    std::cerr << "ws #" << s.id() << " malformed frame" << std::endl;
    s.answer(error_answer(
        json(), json(), "error",
        {"InputValidationFailed", "Input validation failed: the request must be a JSON object"}));
    return;
  }
  json req_id;
  if (req.contains("req_id")) {
    // A bad req_id is not repeated as the answer's own req_id; the client sees it only inside
    // echo_req.
    if (!req["req_id"].is_number_integer() || req["req_id"].get<std::int64_t>() < 0) {
      s.answer(error_answer(req, json(), "error", invalid_input("req_id")));
      return;
    }
    req_id = req["req_id"];
  }
  const CallEntry* call = nullptr;
  for (const auto& entry : calls) {
    if (req.contains(entry.name)) {
      call = &entry;
      break;
    }
  }
  if (!call) {
    std::cerr << "ws #" << s.id() << " unrecognised request" << std::endl;
    s.answer(error_answer(req, req_id, "error", {"UnrecognisedRequest", "Unrecognised request"}));
    return;
  }
  bool subscribe = false;
  if (req.contains("subscribe")) {
    auto v = as_integer(req["subscribe"]);
    if (!v || (*v != 0 && *v != 1)) {
      s.answer(error_answer(req, req_id, call->name, invalid_input("subscribe")));
      return;
    }
    // A call that does not stream ignores a subscribe of 1, though values other than 0 and 1 have
    // been refused for it too.
    subscribe = *v == 1 && call->streams;
  }
  CallContext ctx{b, s, req, subscribe, {}};
  CallResult result = call->fn(ctx);
  std::cerr << "ws #" << s.id() << " " << call->name << (subscribe ? " subscribe" : "")
            << (result ? "" : " -> " + result.error().code) << std::endl;
  if (!result) {
    s.answer(error_answer(req, req_id, call->name, result.error()));
    return;
  }
  json& msg = *result;
  msg["echo_req"] = req;
  if (!req_id.is_null()) msg["req_id"] = req_id;
  s.answer(msg);
  // These run after the answer has been handed to the session. A failed call has already returned,
  // so whatever it put in ctx.after is discarded.
  for (auto& f : ctx.after) f();
}

}  // namespace brokersim
