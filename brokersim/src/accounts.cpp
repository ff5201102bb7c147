/*
 * Keeps the simulator's users, accounts and contracts in memory and turns the accounts and
 * contracts into JSON and back. Lookups return pointers into the store's own containers, so
 * callers change balances and contracts in place, and a null pointer means not found. Account
 * pointers last until seed() or from_json() replaces the list, while contract pointers also
 * survive the adding of other contracts. Closed contracts stay in the map; only their close reason
 * sets them apart from open ones.
 */
#include "accounts.hpp"

namespace brokersim {

using nlohmann::json;

AccountStore::AccountStore() { seed(); }

// Replaces users and accounts and forgets the contracts, but leaves the two id counters alone, so
// ids handed out before a reseed do not come back after it.
void AccountStore::seed() {
  const std::set<std::string> refused = {"BOOM300N", "CRASH300N"};
  m_users = {{"alice", "Alice Trader"}, {"bob", "Bob Trader"}};
  m_accounts = {
      {"CR100001", "alice", false, "USD", 1000.00, refused},
      {"VRTC200001", "alice", true, "USD", 10000.00, refused},
      {"CR100002", "bob", false, "USD", 250.00, refused},
      {"VRTC200002", "bob", true, "USD", 10000.00, refused},
  };
  m_contracts.clear();
}

const TestUser* AccountStore::find_user(std::string_view login) const {
  for (const auto& u : m_users) {
    if (u.login == login) return &u;
  }
  return nullptr;
}

Account* AccountStore::find_account(std::string_view loginid) {
  for (auto& a : m_accounts) {
    if (a.loginid == loginid) return &a;
  }
  return nullptr;
}

std::vector<Account*> AccountStore::accounts_of(std::string_view user) {
  std::vector<Account*> out;
  for (auto& a : m_accounts) {
    if (a.user == user) out.push_back(&a);
  }
  return out;
}

Contract* AccountStore::find_contract(std::int64_t id) {
  auto it = m_contracts.find(id);
  return it == m_contracts.end() ? nullptr : &it->second;
}

// A contract whose id is already present is overwritten. The returned reference is to the stored
// copy and stays valid while others are added, since map nodes do not move.
Contract& AccountStore::add_contract(Contract c) {
  const auto id = c.id;
  return m_contracts.insert_or_assign(id, std::move(c)).first->second;
}

// The matches are collected first, in id order, so a caller can close contracts while walking the
// result; closing only changes fields and does not disturb the list.
std::vector<Contract*> AccountStore::open_contracts(std::string_view symbol) {
  std::vector<Contract*> out;
  for (auto& [id, c] : m_contracts) {
    if (c.is_open() && c.symbol == symbol) out.push_back(&c);
  }
  return out;
}

std::vector<Contract*> AccountStore::open_contracts_of(std::string_view loginid) {
  std::vector<Contract*> out;
  for (auto& [id, c] : m_contracts) {
    if (c.is_open() && c.loginid == loginid) out.push_back(&c);
  }
  return out;
}

std::vector<const Contract*> AccountStore::contracts_of(std::string_view loginid) const {
  std::vector<const Contract*> out;
  for (const auto& [id, c] : m_contracts) {
    if (c.loginid == loginid) out.push_back(&c);
  }
  return out;
}

// Users are left out: they come from seed(), which the constructor has already run by the time a
// saved state is read.
json AccountStore::to_json() const {
  json accounts = json::array();
  for (const auto& a : m_accounts) {
    accounts.push_back({{"loginid", a.loginid},
                        {"user", a.user},
                        {"demo", a.demo},
                        {"currency", a.currency},
                        {"balance", a.balance},
                        {"refused_markets", a.refused_markets}});
  }
  json contracts = json::array();
  for (const auto& [id, c] : m_contracts) {
    // A limit that is not set is written as null, which keeps it distinct from a limit of 0.
    json tp = c.terms.take_profit ? json(*c.terms.take_profit) : json(nullptr);
    json sl = c.terms.stop_loss ? json(*c.terms.stop_loss) : json(nullptr);
    // The close reason is stored as the enum's number, so reordering CloseReason would change the
    // meaning of existing state files.
    contracts.push_back({{"id", c.id},
                         {"loginid", c.loginid},
                         {"symbol", c.symbol},
                         {"up", c.terms.side == ContractSide::up},
                         {"stake", c.terms.stake},
                         {"multiplier", c.terms.multiplier},
                         {"entry", c.terms.entry},
                         {"commission", c.terms.commission},
                         {"take_profit", tp},
                         {"stop_loss", sl},
                         {"purchase_time", c.purchase_time},
                         {"buy_transaction", c.buy_transaction},
                         {"sell_transaction", c.sell_transaction},
                         {"current_spot", c.current_spot},
                         {"current_spot_time", c.current_spot_time},
                         {"profit", c.profit},
                         {"reason", static_cast<int>(c.reason)},
                         {"exit_spot", c.exit_spot},
                         {"sell_time", c.sell_time}});
  }
  return {{"accounts", accounts},
          {"contracts", contracts},
          {"next_contract", m_next_contract},
          {"next_transaction", m_next_transaction}};
}

// at() throws on a missing key and get() on a wrong type. Accounts and contracts are built in
// locals, so a bad entry in either list throws before the store is touched.
void AccountStore::from_json(const json& j) {
  std::vector<Account> accounts;
  for (const auto& a : j.at("accounts")) {
    accounts.push_back({a.at("loginid").get<std::string>(), a.at("user").get<std::string>(),
                        a.at("demo").get<bool>(), a.at("currency").get<std::string>(),
                        a.at("balance").get<double>(), a.at("refused_markets").get<std::set<std::string>>()});
  }
  std::map<std::int64_t, Contract> contracts;
  for (const auto& c : j.at("contracts")) {
    Contract k;
    k.id = c.at("id").get<std::int64_t>();
    k.loginid = c.at("loginid").get<std::string>();
    k.symbol = c.at("symbol").get<std::string>();
    k.terms.side = c.at("up").get<bool>() ? ContractSide::up : ContractSide::down;
    k.terms.stake = c.at("stake").get<double>();
    k.terms.multiplier = c.at("multiplier").get<int>();
    k.terms.entry = c.at("entry").get<double>();
    k.terms.commission = c.at("commission").get<double>();
    if (!c.at("take_profit").is_null()) k.terms.take_profit = c.at("take_profit").get<double>();
    if (!c.at("stop_loss").is_null()) k.terms.stop_loss = c.at("stop_loss").get<double>();
    k.purchase_time = c.at("purchase_time").get<std::int64_t>();
    k.buy_transaction = c.at("buy_transaction").get<std::int64_t>();
    k.sell_transaction = c.at("sell_transaction").get<std::int64_t>();
    k.current_spot = c.at("current_spot").get<double>();
    k.current_spot_time = c.at("current_spot_time").get<std::int64_t>();
    k.profit = c.at("profit").get<double>();
    // The number is checked before the cast because a cast accepts values that name no enumerator.
    // Valid values run from 0 (none) to 4 (sold), so -1 or 5 throws.
    const int reason = c.at("reason").get<int>();
    if (reason < 0 || reason > static_cast<int>(CloseReason::sold))
      throw std::runtime_error("bad close reason");
    k.reason = static_cast<CloseReason>(reason);
    k.exit_spot = c.at("exit_spot").get<double>();
    k.sell_time = c.at("sell_time").get<std::int64_t>();
    // If an id occurs twice in the file, emplace keeps the first entry, unlike add_contract(),
    // where the last one wins.
    contracts.emplace(k.id, k);
  }
  m_accounts = std::move(accounts);
  m_contracts = std::move(contracts);
  // The counters are restored with the contracts so that new ids do not collide with loaded ones.
  m_next_contract = j.at("next_contract").get<std::int64_t>();
  m_next_transaction = j.at("next_transaction").get<std::int64_t>();
}

}  // namespace brokersim
