// Account and contract calls: balance, proposal, buy, sell, proposal_open_contract, portfolio.
#include <cmath>

#include "broker.hpp"
#include "crypto.hpp"
#include "ws_call_util.hpp"
#include "ws_calls.hpp"
#include "ws_session.hpp"

namespace brokersim {

using nlohmann::json;

namespace {

// The two words that call_proposal accepts as contract_type. They also start the shortcode in a
// buy answer, so a change here must be matched by the check and the choice of side there.
const char* type_name(ContractSide side) { return side == ContractSide::up ? "MULTUP" : "MULTDOWN"; }

// Turns the limits of a position into amounts with the market prices that reach them. Amounts are
// signed results: a stop loss is kept as a positive number in the terms and negated here. An up
// position with stake 10, multiplier 100, entry 5000 and commission 0.07 reaches a take profit of
// 1 at 5005.35, because a point is worth 0.20 and the commission must be earned back first.
json limit_order_body(const ContractTerms& t, std::int64_t order_date) {
  json lo = json::object();
  if (t.take_profit) {
    lo["take_profit"] = {{"display_name", "Take profit"},
                         {"order_amount", *t.take_profit},
                         {"order_date", order_date},
                         {"value", price_text(price_for_profit(t, *t.take_profit))}};
  }
  if (t.stop_loss) {
    lo["stop_loss"] = {{"display_name", "Stop loss"},
                       {"order_amount", -*t.stop_loss},
                       {"order_date", order_date},
                       {"value", price_text(price_for_profit(t, -*t.stop_loss))}};
  }
  // Stop out is written without a condition, since a position can lose its whole stake whether or
  // not it has limits. In the example above, a loss of 10 is reached at 4950.35.
  lo["stop_out"] = {{"display_name", "Stop out"},
                    {"order_amount", -t.stake},
                    {"order_date", order_date},
                    {"value", price_text(price_for_profit(t, -t.stake))}};
  return lo;
}

// The side picks two words that must agree: up gives "Up" and "increase", down gives "Down" and
// "decrease".
std::string longcode(const std::string& symbol, const ContractTerms& t) {
  return std::string("If you select \"") + (t.side == ContractSide::up ? "Up" : "Down") +
         "\", your total profit/loss " + "will be the percentage " +
         (t.side == ContractSide::up ? "increase" : "decrease") + " in " + symbol + ", multiplied by " +
         std::to_string(t.multiplier) + ", minus commissions.";
}

// Gives null for a public socket before its login id is looked at. The balance, buy, sell,
// open-contract and portfolio calls turn null into an authorization error, while call_proposal
// goes on and prices in USD.
Account* session_account(CallContext& c) {
  if (c.s.kind() == SocketKind::public_feed) return nullptr;
  return c.b.accounts().find_account(c.s.loginid());
}

// Take profit and stop loss: absent or null means none; otherwise a positive amount.
std::expected<std::optional<double>, ApiError> limit_amount(const json& lo, const char* name) {
  // The result has two layers: the outer one says whether the input was valid, the inner one
  // whether a limit was given. A caller must test the outer layer first, as an empty inner value
  // is a success.
  const json& v = field(lo, name);
  if (v.is_null()) return std::optional<double>();
  auto amount = as_number(v);
  if (!amount) return std::unexpected(invalid_input(std::string("limit_order.") + name));
  // Zero is refused and does not mean "no limit"; a client that wants none leaves the field out or
  // sends null.
  if (*amount <= 0) {
    return std::unexpected(ApiError{"ContractBuyValidationError",
                                    std::string("Invalid ") +
                                        (std::string(name) == "take_profit" ? "take profit" : "stop loss") +
                                        ". It must be more than 0."});
  }
  return std::optional<double>(round2(*amount));
}

}  // namespace

// Builds the client's view of one contract, open or sold, from the stored contract and the latest
// tick of its market. An empty stream_id means that the answer belongs to no stream. The
// percentage divides by the stake, which call_proposal requires to be positive.
json contract_body(const Contract& c, const std::string& currency, const Tick& market,
                   const std::string& stream_id) {
  const bool sold = !c.is_open();
  // While open the contract's spot is the market's; once sold it stays at the sale.
  const double spot_now = sold && market.epoch > 0 ? market.quote : c.current_spot;
  const std::int64_t spot_time_now = sold && market.epoch > 0 ? market.epoch : c.current_spot_time;
  // The bid is what a sale would pay: stake plus profit, held at zero or above. With stake 10 and
  // profit -2.07 the bid is 7.93 and the percentage is -20.7.
  json body = {{"contract_id", c.id},
               {"contract_type", type_name(c.terms.side)},
               {"currency", currency},
               {"underlying_symbol", c.symbol},
               {"underlying", c.symbol},
               {"display_name", c.symbol},
               {"multiplier", c.terms.multiplier},
               {"buy_price", c.terms.stake},
               {"bid_price", round2(std::max(0.0, c.terms.stake + c.profit))},
               {"profit", c.profit},
               {"profit_percentage", round2(c.profit / c.terms.stake * 100.0)},
               {"current_spot", spot_now},
               {"current_spot_time", spot_time_now},
               {"entry_spot", c.terms.entry},
               {"entry_tick", c.terms.entry},
               {"entry_tick_time", c.purchase_time},
               {"commission", c.terms.commission},
               {"is_sold", sold ? 1 : 0},
               {"is_valid_to_sell", sold ? 0 : 1},
               {"is_expired", 0},
               {"status", status_text(c.reason, c.profit)},
               {"limit_order", limit_order_body(c.terms, c.purchase_time)},
               {"date_start", c.purchase_time},
               {"purchase_time", c.purchase_time},
               {"longcode", longcode(c.symbol, c.terms)},
               {"transaction_ids", {{"buy", c.buy_transaction}}}};
  if (sold) {
    // The exit under its current name and the older ones the documentation still lists
    // (`exit_tick`, and the deprecated `sell_spot`): all name the tick of the sale.
    body["exit_spot"] = c.exit_spot;
    // The three exit times come from the contract's own spot time, so call_sell has to store the
    // tick of the sale there. sell_time is a separate field of the contract.
    body["exit_spot_time"] = c.current_spot_time;
    body["exit_tick"] = c.exit_spot;
    body["exit_tick_time"] = c.current_spot_time;
    body["sell_spot"] = c.exit_spot;
    body["sell_spot_time"] = c.current_spot_time;
    body["sell_time"] = c.sell_time;
    // The same formula as bid_price above and as sold_for in call_sell; the three must stay alike
    // or a client sees two prices for one sale.
    body["sell_price"] = round2(std::max(0.0, c.terms.stake + c.profit));
    // Adds to the object that already holds "buy". An open contract therefore has no "sell" key at
    // all.
    body["transaction_ids"]["sell"] = c.sell_transaction;
  }
  if (!stream_id.empty()) body["id"] = stream_id;
  return body;
}

// Builds the balance for a single answer or for a stream. The top level describes the session's
// own account, and all_accounts adds a map of the user's accounts beside it.
json balance_body(Broker& b, const WsSession& s, bool all_accounts, const std::string& stream_id) {
  json body = json::object();
  if (auto* a = b.accounts().find_account(s.loginid())) {
    // This assignment replaces the whole object, so it has to come before "accounts" and "id" are
    // added. When no account is found, body stays an empty object and not null.
    body = {{"balance", a->balance}, {"currency", a->currency}, {"loginid", a->loginid}};
  }
  if (all_accounts) {
    json accounts = json::object();
    // Accounts are looked up by user, not by login id, and the map is keyed by each account's
    // login id.
    for (auto* a : b.accounts().accounts_of(s.user())) {
      accounts[a->loginid] = {{"balance", a->balance},
                              {"converted_amount", a->balance},
                              {"currency", a->currency},
                              {"demo_account", a->demo ? 1 : 0},
                              {"status", 1},
                              {"type", "deriv"}};
    }
    body["accounts"] = accounts;
  }
  if (!stream_id.empty()) body["id"] = stream_id;
  return body;
}

// Prices a quote against one tick. The quote itself is left unchanged, so a stream can price the
// same terms again on the next tick under another id.
json proposal_body(const ProposalQuote& q, const Tick& t, const std::string& proposal_id, std::int64_t now) {
  ContractTerms terms = q.terms;
  // The limit prices are worked out from the entry. Setting it to this tick moves them along with
  // the spot that the client is shown.
  terms.entry = t.quote;
  // ask_price is the stake alone; the commission is shown beside it and not added. The limits
  // follow the terms: stake 10 with multiplier 100 gives a highest take profit of 1000 and a
  // highest stop loss of 10.
  return {{"id", proposal_id},
          {"ask_price", terms.stake},
          {"display_value", money_text(terms.stake)},
          {"commission", terms.commission},
          {"multiplier", terms.multiplier},
          {"spot", t.quote},
          {"spot_time", t.epoch},
          {"date_start", now},
          {"longcode", longcode(q.symbol, terms)},
          {"limit_order", limit_order_body(terms, now)},
          {"validation_params",
           {{"stake", {{"min", money_text(Broker::min_stake)}, {"max", money_text(Broker::max_stake)}}},
            {"take_profit", {{"min", "0.01"}, {"max", money_text(terms.stake * terms.multiplier)}}},
            {"stop_loss", {{"min", "0.01"}, {"max", money_text(terms.stake)}}}}}};
}

// Answers with the balance and, on subscribe, registers a stream for later changes. "account" may
// be absent, "current", the session's own login id or "all"; another login id is refused.
CallResult call_balance(CallContext& c) {
  auto* acc = session_account(c);
  if (!acc) return std::unexpected(auth_required());
  bool all = false;
  const json& which = field(c.req, "account");
  if (!which.is_null()) {
    if (!which.is_string()) return std::unexpected(invalid_input("account"));
    // get_ref throws when the value is not a string, so the type check must stay in front of it.
    const auto& w = which.get_ref<const std::string&>();
    if (w == "all") {
      all = true;
    } else if (w != "current" && w != acc->loginid) {
      return std::unexpected(
          ApiError{"PermissionDenied",
                   "Permission denied, balances of other accounts are not available on this connection."});
    }
  }
  std::string id;
  json msg = {{"msg_type", "balance"}};
  if (c.subscribe) {
    // Two requests with the same key count as one stream, and the second is refused. The check
    // comes before the new id is made, so a refused request leaves no subscription behind.
    const std::string key = request_key(c.req);
    if (c.s.find_by_key(key))
      return std::unexpected(ApiError{"AlreadySubscribed", "You are already subscribed to balance"});
    id = random_stream_id();
    // The fields are filled by position, in the order in which Subscription declares them. A new
    // member in the middle of that struct would shift these values. The flag in all is kept so
    // that the stream knows which form was asked for.
    c.s.add_subscription({id, "balance", key, "", 0, 0, all, c.req, field(c.req, "req_id"), {}});
    msg["subscription"] = {{"id", id}};
  }
  msg["balance"] = balance_body(c.b, c.s, all, id);
  return msg;
}

// Checks a request in full, prices it and stores the result for call_buy. It works without an
// account too, and the checks run in a fixed order, so a request with several errors reports the
// first one met. Nothing is stored until the last check has passed.
CallResult call_proposal(CallContext& c) {
  const json& type = field(c.req, "contract_type");
  if (!type.is_string() || (type != "MULTUP" && type != "MULTDOWN"))
    return std::unexpected(invalid_input("contract_type"));
  // underlying_symbol wins when both names are given; symbol is read only when the first is absent
  // or null.
  const json& sym = field(c.req, "underlying_symbol").is_null() ? field(c.req, "symbol")
                                                                : field(c.req, "underlying_symbol");
  if (!sym.is_string()) return std::unexpected(invalid_input("underlying_symbol"));
  auto* m = c.b.market(sym.get<std::string>());
  if (!m)
    return std::unexpected(ApiError{"InvalidSymbol", "Symbol " + sym.get<std::string>() + " is invalid."});
  auto amount = as_number(field(c.req, "amount"));
  if (!amount || *amount <= 0) return std::unexpected(invalid_input("amount"));
  const json& basis = field(c.req, "basis");
  if (!basis.is_null() && basis != "stake") return std::unexpected(invalid_input("basis"));
  const json& currency = field(c.req, "currency");
  if (!currency.is_string()) return std::unexpected(invalid_input("currency"));
  auto* acc = session_account(c);
  // A session without an account can ask for prices in USD only; otherwise the currency must be
  // the account's own.
  const std::string account_currency = acc ? acc->currency : "USD";
  if (currency != account_currency) {
    return std::unexpected(ApiError{
        "InvalidCurrency",
        "The provided currency " + currency.get<std::string>() + " is not applicable for this account."});
  }
  auto multiplier = as_integer(field(c.req, "multiplier"));
  if (!multiplier) return std::unexpected(invalid_input("multiplier"));
  const auto& range = m->info().multipliers;
  if (std::find(range.begin(), range.end(), *multiplier) == range.end()) {
    std::string accepts;
    // A comma goes in front of each entry but the first, so 100 and 200 become "100,200".
    for (int r : range) accepts += (accepts.empty() ? "" : ",") + std::to_string(r);
    return std::unexpected(ApiError{"ContractBuyValidationError",
                                    "Multiplier is not in acceptable range. Accepts " + accepts + "."});
  }
  // Compares the amount in cents with the nearest whole number. 10.005 is half a cent off and is
  // refused, while the tolerance lets through the tiny binary error of a value such as 0.07. As
  // this runs before the range checks, 0.001 is told about its decimals and not about the minimum.
  if (std::fabs(*amount * 100.0 - std::round(*amount * 100.0)) > 1e-6) {
    return std::unexpected(
        ApiError{"ContractBuyValidationError", "Stake can not have more than 2 decimal places."});
  }
  if (*amount < Broker::min_stake) {
    return std::unexpected(
        ApiError{"ContractBuyValidationError",
                 "Please enter a stake amount that's higher than $" + money_text(Broker::min_stake) + "."});
  }
  if (*amount > Broker::max_stake) {
    return std::unexpected(
        ApiError{"ContractBuyValidationError",
                 "Please enter a stake amount that's lower than $" + money_text(Broker::max_stake) + "."});
  }
  ContractTerms terms;
  terms.side = type == "MULTUP" ? ContractSide::up : ContractSide::down;
  terms.stake = round2(*amount);
  // The cast cannot lose digits, because the value was found among the market's multipliers above.
  terms.multiplier = static_cast<int>(*multiplier);
  // This entry serves the quote only. call_buy keeps the side, stake, multiplier, commission and
  // limits but sets the entry again from the market at that moment.
  terms.entry = m->latest().quote;
  terms.commission = commission_for(m->info().commission_rate, terms.stake, terms.multiplier);
  const json& lo = field(c.req, "limit_order");
  if (!lo.is_null()) {
    if (!lo.is_object()) return std::unexpected(invalid_input("limit_order"));
    // Both limits are parsed before either is put into the terms, and an error in take_profit is
    // reported ahead of one in stop_loss.
    auto tp = limit_amount(lo, "take_profit");
    if (!tp) return std::unexpected(tp.error());
    auto sl = limit_amount(lo, "stop_loss");
    if (!sl) return std::unexpected(sl.error());
    terms.take_profit = *tp;
    terms.stop_loss = *sl;
    // A stop loss equal to the stake is allowed; with stake 10, 10.00 passes and 10.01 is refused.
    if (terms.stop_loss && *terms.stop_loss > terms.stake) {
      return std::unexpected(
          ApiError{"ContractBuyValidationError", "Invalid stop loss. Stop loss cannot be more than stake."});
    }
  }
  // This applies to streams only. A single proposal on a refused market still gets a price, and
  // call_buy turns it down later.
  if (c.subscribe && acc && acc->refused_markets.contains(m->info().code)) {
    // A live price is an offer to buy; on a market the account may not trade there is none to stream.
    return std::unexpected(ApiError{"InvalidInputAsset", "Trading is not offered for this asset."});
  }
  // The creation time also goes to proposal_body as its clock, so date_start and the order dates
  // in the answer equal the stored value.
  const ProposalQuote quote{m->info().code, terms, account_currency, c.b.wall_now()};
  const std::string id = random_stream_id();
  json msg = {{"msg_type", "proposal"}, {"proposal", proposal_body(quote, m->latest(), id, quote.created)}};
  if (c.subscribe) {
    const std::string key = request_key(c.req);
    if (c.s.find_by_key(key))
      return std::unexpected(ApiError{"AlreadySubscribed", "You are already subscribed to proposal"});
    // A second id is needed because the proposal id changes with each new price while the stream
    // keeps its own. The client buys with the first and ends the stream with the second.
    const std::string sid = random_stream_id();
    c.s.add_subscription(
        {sid, "proposal", key, m->info().code, 0, 0, false, c.req, field(c.req, "req_id"), {}});
    // The id already placed in the answer becomes the stream's current one, so it can be bought
    // before another tick arrives. There is no previous id yet.
    c.s.add_proposal_stream(sid, {quote, id, {}});
    msg["subscription"] = {{"id", sid}};
  } else {
    c.s.add_proposal(id, quote);
  }
  return msg;
}

// Opens a contract from a stored proposal. The refusals all come first; from use_proposal on there
// is no error return, so a refused buy takes no money and leaves the proposal unused.
CallResult call_buy(CallContext& c) {
  auto* acc = session_account(c);
  if (!acc) return std::unexpected(auth_required());
  const json& pid = field(c.req, "buy");
  if (!pid.is_string()) return std::unexpected(invalid_input("buy"));
  auto price = as_number(field(c.req, "price"));
  if (!price || *price < 0) return std::unexpected(invalid_input("price"));
  const ProposalQuote* found = c.s.find_proposal(pid.get<std::string>());
  if (!found) return std::unexpected(ApiError{"InvalidContractProposal", "Unknown contract proposal"});
  // find_proposal returns a pointer into the session's own store. The copy keeps the terms valid
  // after use_proposal changes that store.
  const ProposalQuote q = *found;
  if (acc->refused_markets.contains(q.symbol)) {
    return std::unexpected(ApiError{"InvalidInputAsset", "Trading is not offered for this asset."});
  }
  // "price" is the most the buyer will pay: for a stake of 10, 9.99 is refused and 10 or more
  // passes. The small tolerance keeps rounding error from refusing an equal price, and the balance
  // check below uses the same one.
  if (*price + 1e-9 < q.terms.stake) {
    return std::unexpected(ApiError{"ContractBuyValidationError",
                                    "Contract's stake amount is more than the maximum purchase price."});
  }
  if (acc->balance + 1e-9 < q.terms.stake) {
    return std::unexpected(ApiError{
        "InsufficientBalance", "Your account balance (" + acc->currency + " " + money_text(acc->balance) +
                                   ") is insufficient to buy this contract (" + acc->currency + " " +
                                   money_text(q.terms.stake) + ")."});
  }
  c.s.use_proposal(pid.get<std::string>());
  auto* m = c.b.market(q.symbol);
  Contract k;
  k.id = c.b.accounts().next_contract_id();
  k.loginid = acc->loginid;
  k.symbol = q.symbol;
  k.terms = q.terms;
  k.terms.entry = m->latest().quote;  // filled at the market now
  // Two clocks are in use: the purchase time is the broker's wall clock, while the spot time is
  // that of the tick.
  k.purchase_time = c.b.wall_now();
  k.buy_transaction = c.b.accounts().next_transaction_id();
  k.current_spot = k.terms.entry;
  k.current_spot_time = m->latest().epoch;
  // At the entry price the profit is minus the commission, for example -0.07, so a new contract
  // starts slightly in loss.
  k.profit = profit_at(k.terms, k.terms.entry);
  // Only the stake is taken. The commission is already part of the profit, so taking it here as
  // well would charge it twice.
  acc->balance = round2(acc->balance - k.terms.stake);
  const Contract& stored = c.b.accounts().add_contract(k);
  c.b.mark_dirty();
  json buy = {
      {"balance_after", acc->balance},
      {"buy_price", stored.terms.stake},
      {"contract_id", stored.id},
      {"longcode", longcode(stored.symbol, stored.terms)},
      {"purchase_time", stored.purchase_time},
      {"start_time", stored.purchase_time},
      {"shortcode", std::string(type_name(stored.terms.side)) + "_" + stored.symbol + "_" +
                        money_text(stored.terms.stake) + "_" + std::to_string(stored.terms.multiplier)},
      {"transaction_id", stored.buy_transaction}};
  // The notice is queued, not sent from here. The callback copies the user and login id, so it
  // does not depend on this call's context.
  c.after.push_back(
      [&b = c.b, user = acc->user, loginid = acc->loginid] { b.notify_balance(user, loginid); });
  return json{{"msg_type", "buy"}, {"buy", buy}};
}

// Closes an open contract at the latest tick, on the client's request. Here "price" is the least
// the seller accepts, and 0 accepts whatever the market gives.
CallResult call_sell(CallContext& c) {
  auto* acc = session_account(c);
  if (!acc) return std::unexpected(auth_required());
  auto id = as_integer(field(c.req, "sell"));
  if (!id) return std::unexpected(invalid_input("sell"));
  auto price = as_number(field(c.req, "price"));
  if (!price || *price < 0) return std::unexpected(invalid_input("price"));
  Contract* k = c.b.accounts().find_contract(*id);
  // A contract of another account gets the same answer as one that does not exist, so the reply
  // does not reveal that the id is in use.
  if (!k || k->loginid != acc->loginid) {
    return std::unexpected(
        ApiError{"InvalidSellContractProposal", "This contract was not found among your open positions."});
  }
  if (!k->is_open())
    return std::unexpected(ApiError{"InvalidSellContractProposal", "This contract has been sold."});
  // One copy of the tick supplies both the quote and its time, so the two belong together.
  const Tick latest = c.b.market(k->symbol)->latest();
  const double spot = latest.quote;
  const double profit = profit_at(k->terms, spot);
  const double sold_for = round2(std::max(0.0, k->terms.stake + profit));
  // With stake 10 and profit -2.07 the sale pays 7.93: a price of 8 is refused, while 7.93 or 0
  // goes through.
  if (*price > 0 && sold_for + 1e-9 < *price) {
    return std::unexpected(ApiError{"InvalidSellContractProposal",
                                    "The contract's sell price is below the price you asked for."});
  }
  k->current_spot = spot;
  k->current_spot_time = latest.epoch;
  c.b.settle(*k, CloseReason::sold, profit, spot);
  // Built after settle, so that the balance and the sale's transaction id are read once the sale
  // is booked.
  json sell = {{"balance_after", acc->balance},
               {"contract_id", k->id},
               {"reference_id", k->buy_transaction},
               {"sold_for", sold_for},
               {"transaction_id", k->sell_transaction}};
  json msg = {{"msg_type", "sell"}, {"sell", sell}};
  // Open-contract streams report the close and end; balance streams report the credit.
  c.after.push_back([&b = c.b, closed = *k, user = acc->user, loginid = acc->loginid] {
    // Works on a copy of the contract taken after settle. Contract streams are told before balance
    // streams.
    for (auto& s : b.sessions()) s->on_contract(closed);
    b.notify_balance(user, loginid);
  });
  return msg;
}

// Reports one contract and can follow it as a stream. An unknown id or another account's contract
// gives an empty object, not an error as in call_sell, and no subscription is made.
CallResult call_open_contract(CallContext& c) {
  auto* acc = session_account(c);
  if (!acc) return std::unexpected(auth_required());
  auto id = as_integer(field(c.req, "contract_id"));
  if (!id) return std::unexpected(invalid_input("contract_id"));
  Contract* k = c.b.accounts().find_contract(*id);
  if (!k || k->loginid != acc->loginid) {
    return json{{"msg_type", "proposal_open_contract"}, {"proposal_open_contract", json::object()}};
  }
  json msg = {{"msg_type", "proposal_open_contract"}};
  std::string sid;
  if (c.subscribe) {
    const std::string key = request_key(c.req);
    if (c.s.find_by_key(key)) {
      return std::unexpected(
          ApiError{"AlreadySubscribed", "You are already subscribed to proposal_open_contract"});
    }
    // A contract already closed has no stream to follow: as at the broker, the answer is its final
    // state with no subscription.
    if (k->is_open()) {
      sid = random_stream_id();
      c.s.add_subscription({sid,
                            "proposal_open_contract",
                            key,
                            k->symbol,
                            0,
                            k->id,
                            false,
                            c.req,
                            field(c.req, "req_id"),
                            {}});
      msg["subscription"] = {{"id", sid}};
    }
  }
  // sid is still empty unless a stream was started above, and contract_body then leaves out "id".
  msg["proposal_open_contract"] = contract_body(*k, acc->currency, c.b.market(k->symbol)->latest(), sid);
  return msg;
}

// Lists the open contracts of the session's account only. The list starts as an empty array, so an
// account with none answers [] and not null.
CallResult call_portfolio(CallContext& c) {
  auto* acc = session_account(c);
  if (!acc) return std::unexpected(auth_required());
  json contracts = json::array();
  for (auto* k : c.b.accounts().open_contracts_of(acc->loginid)) {
    contracts.push_back({{"contract_id", k->id},
                         {"contract_type", type_name(k->terms.side)},
                         {"currency", acc->currency},
                         {"buy_price", k->terms.stake},
                         {"underlying_symbol", k->symbol},
                         {"symbol", k->symbol},
                         {"purchase_time", k->purchase_time},
                         {"date_start", k->purchase_time},
                         {"longcode", longcode(k->symbol, k->terms)},
                         {"transaction_id", k->buy_transaction}});
  }
  return json{{"msg_type", "portfolio"}, {"portfolio", {{"contracts", contracts}}}};
}

}  // namespace brokersim
