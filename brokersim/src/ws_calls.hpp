#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "accounts.hpp"
#include "market.hpp"

namespace brokersim {

class Broker;
class WsSession;
struct ProposalQuote;

// Reads one request frame and answers it (an answer, an error answer, or nothing for a closed socket).
void handle_message(Broker& b, WsSession& s, std::string_view text);

// Bodies shared by first answers and stream messages; an empty stream id leaves `id` out.
nlohmann::json tick_body(const MarketSeries& m, const Tick& t, const std::string& stream_id);
nlohmann::json ohlc_body(const MarketSeries& m, const Candle& c, int granularity, std::int64_t epoch,
                         const std::string& stream_id);
// `market` is the market's latest tick: a sold contract's `current_spot` keeps following it, while
// the exit fields hold the tick of the sale.
nlohmann::json contract_body(const Contract& c, const std::string& currency, const Tick& market,
                             const std::string& stream_id);
nlohmann::json balance_body(Broker& b, const WsSession& s, bool all_accounts, const std::string& stream_id);
// The price of the quote's terms at tick `t`, offered under `proposal_id`.
nlohmann::json proposal_body(const ProposalQuote& q, const Tick& t, const std::string& proposal_id,
                             std::int64_t now);

}  // namespace brokersim
