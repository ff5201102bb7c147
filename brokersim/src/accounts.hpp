/*
 * Declares the records for test logins, accounts and contracts and the store that owns them.
 * Records refer to each other by text key, not by pointer: a contract names its account's loginid
 * and an account its user's login. The store hands out pointers to its records, and ids come from
 * two counters that only count up between loads.
 */
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "contract.hpp"

namespace brokersim {

struct Account {
  std::string loginid;
  std::string user;
  bool demo = false;
  std::string currency = "USD";
  double balance = 0;
  std::set<std::string> refused_markets;  // buys answer InvalidInputAsset on these
};

struct TestUser {
  std::string login;
  std::string name;
};

struct Contract {
  std::int64_t id = 0;
  std::string loginid;
  std::string symbol;
  ContractTerms terms;
  std::int64_t purchase_time = 0;
  std::int64_t buy_transaction = 0;
  std::int64_t sell_transaction = 0;
  double current_spot = 0;
  std::int64_t current_spot_time = 0;
  double profit = 0;
  CloseReason reason = CloseReason::none;
  double exit_spot = 0;
  std::int64_t sell_time = 0;
  // Open or closed is derived from the reason alone, so setting a reason is what closes a
  // contract.
  bool is_open() const { return reason == CloseReason::none; }
};

// Seeded test logins with their accounts, balances and contracts.
class AccountStore {
 public:
  AccountStore();
  void seed();

  const std::vector<TestUser>& users() const { return m_users; }
  const TestUser* find_user(std::string_view login) const;
  Account* find_account(std::string_view loginid);
  std::vector<Account*> accounts_of(std::string_view user);

  Contract* find_contract(std::int64_t id);
  Contract& add_contract(Contract c);
  std::vector<Contract*> open_contracts(std::string_view symbol);
  std::vector<Contract*> open_contracts_of(std::string_view loginid);
  std::vector<const Contract*> contracts_of(std::string_view loginid) const;  // open and closed, by id
  // Returns the current value and then steps, so the first contract gets 250000000001.
  std::int64_t next_contract_id() { return m_next_contract++; }
  std::int64_t next_transaction_id() { return m_next_transaction++; }

  nlohmann::json to_json() const;
  void from_json(const nlohmann::json& j);  // throws on a malformed state file

 private:
  std::vector<TestUser> m_users;
  std::vector<Account> m_accounts;
  // Ordered by id, which gives the contract lists their order.
  std::map<std::int64_t, Contract> m_contracts;
  std::int64_t m_next_contract = 250000000001;
  std::int64_t m_next_transaction = 510000000001;
};

}  // namespace brokersim
